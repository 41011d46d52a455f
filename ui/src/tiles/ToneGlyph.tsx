// The large glyph of a tile without a picture, one per tone.
import {
  File,
  FileArchive,
  FileAudio,
  FileCode,
  FileSpreadsheet,
  FileText,
  Film,
  Folder,
  Image,
  type LucideIcon,
} from "lucide-react";
import type { ReactElement } from "react";
import type { Tone } from "./fileTypes";

export interface ToneGlyphInfo {
  /** The glyph's own name, also written on the element for the browser tests. */
  name: string;
  size: number;
  Icon: LucideIcon;
}

const PLAIN_FILE: ToneGlyphInfo = { name: "file", size: 32, Icon: File };

export const TONE_GLYPHS: Readonly<Record<Tone, ToneGlyphInfo>> = Object.freeze({
  folder: { name: "folder", size: 36, Icon: Folder },
  image: { name: "image", size: 32, Icon: Image },
  video: { name: "film", size: 32, Icon: Film },
  audio: { name: "file-audio", size: 32, Icon: FileAudio },
  sheet: { name: "file-spreadsheet", size: 32, Icon: FileSpreadsheet },
  archive: { name: "file-archive", size: 32, Icon: FileArchive },
  code: { name: "file-code", size: 32, Icon: FileCode },
  pdf: { name: "file-text", size: 32, Icon: FileText },
  doc: { name: "file-text", size: 32, Icon: FileText },
  file: PLAIN_FILE,
});

export function toneGlyphInfo(tone: string): ToneGlyphInfo {
  return Object.prototype.hasOwnProperty.call(TONE_GLYPHS, tone)
    ? TONE_GLYPHS[tone as Tone]
    : PLAIN_FILE;
}

export function toneGlyph(tone: Tone | string): ReactElement {
  const { Icon, size, name } = toneGlyphInfo(tone);
  return <Icon size={size} aria-hidden="true" data-glyph={name} />;
}
