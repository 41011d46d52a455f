// The kind of a file as a tile shows it: a tone that picks the glyph and its
// colour, and a short badge label. Drive items are judged by their MIME type
// first; local entries only by their extension.
import type { DriveFile, LocalFileEntry } from "../api/types";

export type Tone =
  "folder" | "image" | "video" | "audio" | "pdf" | "sheet" | "archive" | "code" | "doc" | "file";

export interface TypeInfo {
  label: string;
  tone: Tone;
}

/** Largest picture the back end hands over whole; a size equal to it passes. */
export const PREVIEW_LIMIT_BYTES = 15_728_640;

const FOLDER_LABEL = "Thư mục";

/** The upper-cased extension cut to 6 characters; empty without one. */
export function extensionLabel(name: string): string {
  const i = name.lastIndexOf(".");
  if (i <= 0 || i === name.length - 1) return "";
  return name
    .slice(i + 1)
    .toUpperCase()
    .slice(0, 6);
}

type DriveTypeFields = Pick<DriveFile, "name" | "mimeType" | "isFolder">;

export function driveTypeInfo(file: DriveTypeFields): TypeInfo {
  if (file.isFolder) return { label: FOLDER_LABEL, tone: "folder" };
  const mime = typeof file.mimeType === "string" ? file.mimeType : "";
  const ext = extensionLabel(file.name ?? "");
  const has = (...parts: string[]) => parts.some((p) => mime.includes(p));
  if (mime.startsWith("image/")) return { label: ext || "IMG", tone: "image" };
  if (mime.startsWith("video/")) return { label: ext || "VIDEO", tone: "video" };
  if (mime.startsWith("audio/")) return { label: ext || "AUDIO", tone: "audio" };
  if (has("pdf")) return { label: "PDF", tone: "pdf" };
  if (has("spreadsheet", "excel") || ext === "XLSX" || ext === "CSV")
    return { label: ext || "SHEET", tone: "sheet" };
  if (has("zip", "rar", "7z", "tar", "compressed")) return { label: ext || "ZIP", tone: "archive" };
  if (has("json", "javascript", "xml", "text/plain")) return { label: ext || "CODE", tone: "code" };
  if (has("document", "word")) return { label: ext || "DOC", tone: "doc" };
  return { label: ext || "FILE", tone: "file" };
}

export const LOCAL_IMAGE_EXTENSIONS: ReadonlySet<string> = new Set([
  "PNG",
  "JPG",
  "JPEG",
  "WEBP",
  "GIF",
  "BMP",
  "AVIF",
  "ICO",
  "SVG",
]);

// In order: the first row holding the extension decides. "TS" is in both the
// video and the code rows; the video row comes first.
const LOCAL_ROWS: ReadonlyArray<readonly [Tone, ReadonlySet<string>]> = [
  ["image", LOCAL_IMAGE_EXTENSIONS],
  ["video", new Set(["MP4", "MKV", "MOV", "AVI", "WEBM", "M4V", "FLV", "TS"])],
  ["audio", new Set(["MP3", "WAV", "FLAC", "AAC", "OGG", "M4A"])],
  ["pdf", new Set(["PDF"])],
  ["sheet", new Set(["XLSX", "XLS", "CSV", "ODS"])],
  ["archive", new Set(["ZIP", "RAR", "7Z", "TAR", "GZ", "BZ2", "XZ", "DMG", "ISO"])],
  [
    "code",
    new Set([
      "JSON",
      "TS",
      "TSX",
      "JS",
      "JSX",
      "RS",
      "PY",
      "HTML",
      "CSS",
      "SQL",
      "XML",
      "MD",
      "TXT",
    ]),
  ],
  ["doc", new Set(["DOC", "DOCX", "ODT", "RTF", "PPT", "PPTX"])],
];

type LocalTypeFields = Pick<LocalFileEntry, "name" | "isDir">;

export function localTypeInfo(entry: LocalTypeFields): TypeInfo {
  if (entry.isDir) return { label: FOLDER_LABEL, tone: "folder" };
  const ext = extensionLabel(entry.name ?? "");
  if (ext) {
    for (const [tone, set] of LOCAL_ROWS) if (set.has(ext)) return { label: ext, tone };
  }
  return { label: ext || "FILE", tone: "file" };
}

type DrivePreviewFields = Pick<DriveFile, "isFolder" | "mimeType" | "size" | "thumbnailLink">;

function hasLink(file: DrivePreviewFields): boolean {
  return typeof file.thumbnailLink === "string" && file.thumbnailLink.length > 0;
}

function withinLimit(size: unknown): boolean {
  return typeof size === "number" && Number.isFinite(size) && size <= PREVIEW_LIMIT_BYTES;
}

function isImageMime(mime: unknown): boolean {
  return typeof mime === "string" && mime.startsWith("image/");
}

/** Whether a Drive item's tile may ask for a thumbnail. */
export function hasDriveThumbnail(file: DrivePreviewFields): boolean {
  if (file.isFolder) return false;
  if (hasLink(file)) return true;
  return isImageMime(file.mimeType) && withinLimit(file.size);
}

/** Whether the Drive browser may open its image preview for the item. */
export function isDrivePreviewable(file: DrivePreviewFields): boolean {
  if (file.isFolder || !isImageMime(file.mimeType)) return false;
  return withinLimit(file.size) || hasLink(file);
}

/** Whether a local entry gets a thumbnail and the image preview. */
export function isLocalPreviewable(
  entry: Pick<LocalFileEntry, "name" | "isDir" | "size">,
): boolean {
  if (entry.isDir || !withinLimit(entry.size)) return false;
  return LOCAL_IMAGE_EXTENSIONS.has(extensionLabel(entry.name ?? ""));
}
