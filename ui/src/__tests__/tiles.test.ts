import { describe, expect, it } from "vitest";
import type { DriveFile, LocalFileEntry } from "../api/types";
import {
  driveTypeInfo,
  extensionLabel,
  hasDriveThumbnail,
  isDrivePreviewable,
  isLocalPreviewable,
  LOCAL_IMAGE_EXTENSIONS,
  localTypeInfo,
  PREVIEW_LIMIT_BYTES,
} from "../tiles/fileTypes";
import { TONE_GLYPHS, toneGlyphInfo } from "../tiles/ToneGlyph";
import { file as fixtureFile } from "./driveFileFixture";

const MB15 = 15_728_640;

function drive(over: Partial<DriveFile>): DriveFile {
  return fixtureFile({ id: "f1", name: "x", ...over });
}

function local(name: string, over: Partial<LocalFileEntry> = {}): LocalFileEntry {
  return { name, path: `C:\\Work\\${name}`, size: 10, modifiedMs: null, isDir: false, ...over };
}

describe("extensionLabel", () => {
  it.each([
    ["photo.jpeg", "JPEG"],
    ["archive.tar.gz", "GZ"],
    [".bashrc", ""],
    ["notes.", ""],
    ["movie.mpeg4video", "MPEG4V"],
    ["README", ""],
    ["a.b", "B"],
    ["Clip.Mp4", "MP4"],
    ["", ""],
    [".", ""],
  ])("%s gives %j", (name, label) => {
    expect(extensionLabel(name)).toBe(label);
  });
});

describe("driveTypeInfo", () => {
  it.each<[string, Partial<DriveFile>, string, string]>([
    [
      "a folder, whatever its MIME type",
      { isFolder: true, mimeType: "image/png", name: "pics.png" },
      "Thư mục",
      "folder",
    ],
    ["an image with an extension", { mimeType: "image/png", name: "a.png" }, "PNG", "image"],
    ["an image without one", { mimeType: "image/heic", name: "IMG_1" }, "IMG", "image"],
    ["a video", { mimeType: "video/mp4", name: "clip" }, "VIDEO", "video"],
    [
      "a video with an extension",
      { mimeType: "video/quicktime", name: "clip.mov" },
      "MOV",
      "video",
    ],
    ["an audio file", { mimeType: "audio/mpeg", name: "song" }, "AUDIO", "audio"],
    [
      "a PDF keeps PDF even with another extension",
      { mimeType: "application/pdf", name: "scan.bin" },
      "PDF",
      "pdf",
    ],
    [
      "a Google Sheets file",
      { mimeType: "application/vnd.google-apps.spreadsheet", name: "Budget" },
      "SHEET",
      "sheet",
    ],
    ["an Excel file", { mimeType: "application/vnd.ms-excel", name: "old.xls" }, "XLS", "sheet"],
    ["data.csv of text/csv", { mimeType: "text/csv", name: "data.csv" }, "CSV", "sheet"],
    [
      "an .xlsx of a generic type",
      { mimeType: "application/octet-stream", name: "t.xlsx" },
      "XLSX",
      "sheet",
    ],
    ["a zip", { mimeType: "application/zip", name: "pack" }, "ZIP", "archive"],
    ["a 7z", { mimeType: "application/x-7z-compressed", name: "a.7z" }, "7Z", "archive"],
    ["a tarball", { mimeType: "application/x-tar", name: "a.tar" }, "TAR", "archive"],
    ["a rar", { mimeType: "application/vnd.rar", name: "x" }, "ZIP", "archive"],
    ["JSON", { mimeType: "application/json", name: "data" }, "CODE", "code"],
    ["script", { mimeType: "text/javascript", name: "app.js" }, "JS", "code"],
    ["plain text", { mimeType: "text/plain", name: "notes.txt" }, "TXT", "code"],
    ["XML (before document)", { mimeType: "application/xml", name: "feed" }, "CODE", "code"],
    [
      "a Google Doc",
      { mimeType: "application/vnd.google-apps.document", name: "Plan" },
      "DOC",
      "doc",
    ],
    ["a Word file", { mimeType: "application/msword", name: "cv.doc" }, "DOC", "doc"],
    // The Office Open XML types hold "xml" ("openxmlformats"), so the code row
    // takes them before the document row; the label stays the extension.
    [
      "a .docx",
      {
        mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        name: "cv.docx",
      },
      "DOCX",
      "code",
    ],
    [
      "an .xlsx keeps the earlier sheet row",
      {
        mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        name: "b.xlsx",
      },
      "XLSX",
      "sheet",
    ],
    ["anything else", { mimeType: "application/octet-stream", name: "blob" }, "FILE", "file"],
    [
      "anything else with an extension",
      { mimeType: "application/octet-stream", name: "x.bin" },
      "BIN",
      "file",
    ],
    ["the MIME test is case-sensitive", { mimeType: "IMAGE/PNG", name: "shout" }, "FILE", "file"],
  ])("%s", (_what, over, label, tone) => {
    expect(driveTypeInfo(drive(over))).toEqual({ label, tone });
  });
});

describe("localTypeInfo", () => {
  it.each<[string, string, string]>([
    ["photo.JPG", "JPG", "image"],
    ["icon.svg", "SVG", "image"],
    ["clip.ts", "TS", "video"],
    ["clip.mkv", "MKV", "video"],
    ["song.flac", "FLAC", "audio"],
    ["scan.pdf", "PDF", "pdf"],
    ["t.ods", "ODS", "sheet"],
    ["data.csv", "CSV", "sheet"],
    ["backup.tar.gz", "GZ", "archive"],
    ["disk.iso", "ISO", "archive"],
    ["main.rs", "RS", "code"],
    ["App.tsx", "TSX", "code"],
    ["README.md", "MD", "code"],
    ["cv.docx", "DOCX", "doc"],
    ["deck.pptx", "PPTX", "doc"],
    ["setup.exe", "EXE", "file"],
    ["Makefile", "FILE", "file"],
    [".env", "FILE", "file"],
    ["notes.", "FILE", "file"],
  ])("%s gives %s / %s", (name, label, tone) => {
    expect(localTypeInfo(local(name))).toEqual({ label, tone });
  });

  it("a folder is a folder whatever its name", () => {
    expect(localTypeInfo(local("pics.png", { isDir: true, size: 0 }))).toEqual({
      label: "Thư mục",
      tone: "folder",
    });
  });
});

describe("thumbnail and preview capability", () => {
  it("the limit is 15 MiB", () => {
    expect(PREVIEW_LIMIT_BYTES).toBe(MB15);
  });

  it.each<[string, Partial<DriveFile>, boolean, boolean]>([
    // what, file, hasDriveThumbnail, isDrivePreviewable
    ["a folder with a link", { isFolder: true, thumbnailLink: "https://lh3/x" }, false, false],
    ["an image at exactly 15 MiB", { mimeType: "image/png", size: MB15 }, true, true],
    ["an image one byte over", { mimeType: "image/png", size: MB15 + 1 }, false, false],
    [
      "an image of 20 MB with a link",
      { mimeType: "image/jpeg", size: 20_971_520, thumbnailLink: "https://lh3/t" },
      true,
      true,
    ],
    [
      "an image with an empty link",
      { mimeType: "image/jpeg", size: MB15 + 1, thumbnailLink: "" },
      false,
      false,
    ],
    [
      "a video with a link",
      { mimeType: "video/mp4", size: 900_000_000, thumbnailLink: "https://lh3/v" },
      true,
      false,
    ],
    ["a PDF without a link", { mimeType: "application/pdf", size: 1000 }, false, false],
    ["a small non-image without a link", { mimeType: "text/plain", size: 10 }, false, false],
    ["upper-case image type", { mimeType: "Image/png", size: 10 }, false, false],
  ])("%s", (_what, over, thumb, preview) => {
    const f = drive(over);
    expect(hasDriveThumbnail(f)).toBe(thumb);
    expect(isDrivePreviewable(f)).toBe(preview);
  });

  it.each<[string, Partial<LocalFileEntry>, boolean]>([
    ["photo.png", { size: MB15 }, true],
    ["photo.png", { size: MB15 + 1 }, false],
    ["image.PNG", { size: 16 * 1024 * 1024 }, false],
    ["anim.gif", { size: 0 }, true],
    ["favicon.ico", {}, true],
    ["shot.heic", {}, false],
    ["pics.jpg", { isDir: true, size: 0 }, false],
    [".png", {}, false],
  ])("local %s %j previewable: %s", (name, over, expected) => {
    expect(isLocalPreviewable(local(name, over))).toBe(expected);
  });

  it("every local image extension is previewable and an image", () => {
    for (const ext of LOCAL_IMAGE_EXTENSIONS) {
      const e = local(`x.${ext.toLowerCase()}`);
      expect(isLocalPreviewable(e)).toBe(true);
      expect(localTypeInfo(e).tone).toBe("image");
    }
  });
});

describe("tone glyphs", () => {
  it.each([
    ["folder", "folder", 36],
    ["image", "image", 32],
    ["video", "film", 32],
    ["audio", "file-audio", 32],
    ["sheet", "file-spreadsheet", 32],
    ["archive", "file-archive", 32],
    ["code", "file-code", 32],
    ["pdf", "file-text", 32],
    ["doc", "file-text", 32],
    ["file", "file", 32],
    ["something-else", "file", 32],
    ["constructor", "file", 32],
  ])("%s draws %s at %d px", (tone, name, size) => {
    const glyph = toneGlyphInfo(tone);
    expect(glyph.name).toBe(name);
    expect(glyph.size).toBe(size);
  });

  it("the PDF and document tones share one glyph, the others each their own", () => {
    expect(TONE_GLYPHS.pdf.Icon).toBe(TONE_GLYPHS.doc.Icon);
    const icons = new Set(Object.values(TONE_GLYPHS).map((g) => g.Icon));
    expect(icons.size).toBe(9);
  });
});
