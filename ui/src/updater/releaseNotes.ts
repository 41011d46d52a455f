// Release notes as short bullets. Notes are plain text: nothing in them is
// ever read as markup.

import { formatDayTime } from "../lib/format";

export const EMPTY_NOTES_BULLET =
  "Nâng cấp hiệu năng truyền tải đa luồng và độ ổn định toàn ứng dụng.";
export const FALLBACK_BULLET = "Cập nhật tính năng mới và tối ưu hiệu năng.";

const COMMIT_PREFIX = /^(feat|fix|perf|ui|refactor|chore|docs|ci|style)(\([^)]*\))?:\s*/i;

export function cleanReleaseNoteLine(line: string): string {
  let t = line.trim();
  t = t.replace(/^[-*•]+\s+/, "");
  t = t.replace(COMMIT_PREFIX, "");
  t = t.trim();
  return t.length > 0 ? t.charAt(0).toUpperCase() + t.slice(1) : t;
}

function cleanedParts(parts: string[]): string[] {
  return parts.map(cleanReleaseNoteLine).filter((p) => p.length > 0);
}

export function releaseNoteBullets(notes: string | null | undefined): string[] {
  const text = (notes ?? "").trim();
  if (text === "") return [EMPTY_NOTES_BULLET];
  const lines = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l.length > 0);
  if (lines.length > 1) {
    const bullets = cleanedParts(lines);
    return bullets.length > 0 ? bullets : [FALLBACK_BULLET];
  }
  const line = lines[0];
  if (line.includes("; ")) {
    const parts = cleanedParts(line.split(/;\s/));
    if (parts.length > 1) return parts;
  }
  if (line.length > 80) {
    const parts = cleanedParts(line.split(/,\s/));
    if (parts.length >= 3) return parts;
  }
  const one = cleanReleaseNoteLine(line);
  return [one.length > 0 ? one : FALLBACK_BULLET];
}

export function formatReleaseDate(date: string | null | undefined): string | null {
  return formatDayTime(date) || null;
}
