// The Drive browser's rules that do not need the page: paths, filters,
// sorting, the split ratio and the texts shown for back-end failures.
import type { DriveFile } from "../api/types";
import { explainError } from "../lib/explainError";
import { formatBytes, formatDay, formatDayTime } from "../lib/format";
import { keepListed, sameRows } from "../lib/listRows";

export type DriveMode = "drive" | "shared";

export interface Crumb {
  id: string;
  name: string;
}

export const driveSpaces: readonly Crumb[] = Object.freeze([
  { id: "root", name: "Drive của tôi" },
  { id: "shared-with-me", name: "Được chia sẻ" },
  { id: "shared-drives", name: "Bộ nhớ dùng chung" },
  { id: "trash", name: "Thùng rác" },
]);

export const SPECIAL_IDS: ReadonlySet<string> = new Set([
  "root",
  "shared-with-me",
  "shared-drives",
  "trash",
]);
const NOT_WRITABLE: ReadonlySet<string> = new Set(["shared-with-me", "shared-drives", "trash"]);

export const MY_DRIVE_CRUMB: Readonly<Crumb> = Object.freeze({ id: "root", name: "Drive của tôi" });

export function rootCrumb(mode: DriveMode): Crumb {
  return mode === "shared"
    ? { id: "root", name: "Drive của tôi" }
    : { id: "root", name: "Drive của tôi" };
}

export const KEY_VIEW_MODE = "tessavon-view-mode";
export const KEY_SPLIT_VIEW = "tessavon-split-view";
export const KEY_SPLIT_RATIO = "tessavon-split-ratio";
export const KEY_DRIVE_CRUMBS = "tessavon-drive-crumbs";
export const KEY_SHARED_CRUMBS = "tessavon-shared-crumbs";
export const KEY_LAST_DOWNLOAD_DIR = "tessavon-last-download-dir";

export function crumbsKey(mode: DriveMode): string {
  return mode === "shared" ? KEY_SHARED_CRUMBS : KEY_DRIVE_CRUMBS;
}

export const isSpecialId = (id: string): boolean => SPECIAL_IDS.has(id);
export const isWritableFolder = (id: string): boolean => !NOT_WRITABLE.has(id);

/** A stored path, used only when it is well formed and starts where the mode starts. */
export function parseStoredCrumbs(text: string | null, mode: DriveMode): Crumb[] {
  const fallback = [rootCrumb(mode)];
  if (text === null) return fallback;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (!Array.isArray(value) || value.length === 0) return fallback;
  const crumbs: Crumb[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object") return fallback;
    const { id, name } = item as Record<string, unknown>;
    if (typeof id !== "string" || id.length === 0 || typeof name !== "string") return fallback;
    crumbs.push({ id, name });
  }
  const first = crumbs[0].id;
  if (mode === "drive" ? first !== "root" : !SPECIAL_IDS.has(first)) return fallback;
  // A space is named by this version, whatever an older one stored ("My Drive").
  const space = driveSpaces.find((c) => c.id === first);
  if (space) crumbs[0] = { ...space };
  return crumbs;
}

export function parseViewMode(text: string | null): "list" | "grid" {
  return text === "grid" ? "grid" : "list";
}

export function parseSplitView(text: string | null): boolean {
  return text !== "0";
}

export const SPLIT_MIN = 28;
export const SPLIT_MAX = 72;

/** To the nearest tenth (a half goes up), then held within 28..72. */
export function clampSplitRatio(x: number): number {
  const tenth = Math.floor(x * 10 + 0.5) / 10;
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, tenth));
}

export function parseSplitRatio(text: string | null): number {
  if (text === null || text.trim() === "") return 50;
  const n = Number(text);
  return Number.isFinite(n) && n >= SPLIT_MIN && n <= SPLIT_MAX ? n : 50;
}

export function splitColumns(ratio: number): string {
  return `minmax(260px, ${ratio}fr) 10px minmax(260px, ${100 - ratio}fr)`;
}

export function listingKey(account: string | null | undefined, folderId: string): string {
  return `${account ? account : "default"}::${folderId}`;
}

export function accountKey(account: string | null | undefined): string {
  return account ? account : "default";
}

export function pathLabel(path: readonly Crumb[]): string {
  return path.map((c) => c.name).join(" / ");
}

export type TypeFilter = "all" | "folder" | "image" | "media" | "document" | "archive" | "other";
export type SizeFilter = "all" | "small" | "medium" | "large" | "huge";
export type SortKey = "name" | "size" | "modifiedTime";
import { compareNames, type SortDirection } from "../lib/sortOrder";
export type { SortDirection };

export const TYPE_FILTERS: readonly { value: TypeFilter; label: string }[] = [
  { value: "all", label: "Tất cả" },
  { value: "folder", label: "Thư mục" },
  { value: "image", label: "Hình ảnh" },
  { value: "media", label: "Video / Âm thanh" },
  { value: "document", label: "Tài liệu" },
  { value: "archive", label: "Tệp nén" },
  { value: "other", label: "Khác" },
];

export const SIZE_FILTERS: readonly { value: SizeFilter; label: string }[] = [
  { value: "all", label: "Mọi dung lượng" },
  { value: "small", label: "< 1 MB" },
  { value: "medium", label: "1 MB – 100 MB" },
  { value: "large", label: "100 MB – 1 GB" },
  { value: "huge", label: "> 1 GB" },
];

const endsWithAny = (name: string, exts: readonly string[]) => exts.some((e) => name.endsWith(e));

export function driveTypeCategory(
  file: Pick<DriveFile, "isFolder" | "mimeType" | "name">,
): Exclude<TypeFilter, "all"> {
  const mime = (file.mimeType ?? "").toLowerCase();
  const name = (file.name ?? "").toLowerCase();
  if (file.isFolder) return "folder";
  if (
    mime.startsWith("video/") ||
    mime.startsWith("audio/") ||
    endsWithAny(name, [".mp4", ".mkv", ".mov", ".avi", ".webm", ".mp3", ".wav", ".flac", ".m4a"])
  )
    return "media";
  if (
    mime.startsWith("image/") ||
    endsWithAny(name, [".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".bmp", ".heic", ".raw"])
  )
    return "image";
  if (
    ["zip", "compressed", "archive"].some((w) => mime.includes(w)) ||
    endsWithAny(name, [".zip", ".rar", ".7z", ".tar", ".gz", ".bz2", ".xz", ".iso", ".dmg"])
  )
    return "archive";
  if (
    mime.startsWith("application/vnd.google-apps.") ||
    mime.startsWith("text/") ||
    ["pdf", "word", "spreadsheet", "presentation"].some((w) => mime.includes(w)) ||
    endsWithAny(name, [
      ".pdf",
      ".doc",
      ".docx",
      ".xls",
      ".xlsx",
      ".ppt",
      ".pptx",
      ".txt",
      ".csv",
      ".md",
      ".json",
    ])
  )
    return "document";
  return "other";
}

const MB = 1_048_576;
const GB = 1_073_741_824;

export function matchesSizeBucket(size: number, isFolder: boolean, bucket: SizeFilter): boolean {
  if (bucket === "all") return true;
  if (isFolder) return false;
  const s = Number.isFinite(size) ? size : 0;
  switch (bucket) {
    case "small":
      return s < MB;
    case "medium":
      return s >= MB && s < 100 * MB;
    case "large":
      return s >= 100 * MB && s < GB;
    case "huge":
      return s >= GB;
  }
  return false;
}

export interface Filters {
  quick: string;
  type: TypeFilter;
  size: SizeFilter;
}

export function filtersActive(f: Filters): boolean {
  return f.quick.trim() !== "" || f.type !== "all" || f.size !== "all";
}

function timeOf(t: string | null | undefined): number {
  if (!t) return 0;
  const n = Date.parse(t);
  return Number.isFinite(n) ? n : 0;
}

function compareFiles(a: DriveFile, b: DriveFile, key: SortKey, d: number): number {
  if (key === "modifiedTime") return d * (timeOf(a.modifiedTime) - timeOf(b.modifiedTime));
  if (a.isFolder !== b.isFolder) return a.isFolder ? -1 : 1;
  if (key === "size") return d * ((a.size || 0) - (b.size || 0));
  return d * compareNames(a.name, b.name);
}

/**
 * The files in the order `key` and `direction` give; files that compare
 * equal keep the order they have in `files`. `hint`, an earlier result of
 * the same sort over mostly the same rows (the folder before a refresh
 * mended a few of them), only makes it faster: the rows it holds are sorted
 * from its order, so a sort of 10,000 names mostly checks that neighbours
 * are in order instead of sorting them all again.
 */
export function sortFiles(
  files: readonly DriveFile[],
  key: SortKey,
  direction: SortDirection,
  hint?: readonly DriveFile[],
): DriveFile[] {
  const d = direction === "ascending" ? 1 : -1;
  if (!hint || hint.length === 0) {
    const copy = files.slice();
    copy.sort((a, b) => compareFiles(a, b, key, d));
    return copy;
  }
  // The rows by their place in `files`: those the hint holds in its order,
  // then the others. Equal rows are told apart by their place, so the result
  // does not depend on the order the sort starts from. (Ids and places, not
  // the rows themselves, key the maps: hashing 10,000 objects costs more
  // than the sort saves.)
  const rank = new Map<string, number>();
  hint.forEach((f, i) => rank.set(f.id, i));
  const byRank = new Array<number>(hint.length).fill(-1);
  const rest: number[] = [];
  files.forEach((f, i) => {
    const r = rank.get(f.id);
    if (r === undefined || byRank[r] !== -1) rest.push(i);
    else byRank[r] = i;
  });
  const start: number[] = [];
  for (const i of byRank) if (i !== -1) start.push(i);
  for (const i of rest) start.push(i);
  start.sort((i, j) => compareFiles(files[i], files[j], key, d) || i - j);
  return start.map((i) => files[i]);
}

export function visibleFiles(
  files: readonly DriveFile[],
  filters: Filters,
  key: SortKey,
  direction: SortDirection,
  hint?: readonly DriveFile[],
): DriveFile[] {
  const quick = filters.quick.trim().toLowerCase();
  const kept = files.filter(
    (f) =>
      (quick === "" || f.name.toLowerCase().includes(quick)) &&
      (filters.type === "all" || driveTypeCategory(f) === filters.type) &&
      matchesSizeBucket(f.size, f.isFolder, filters.size),
  );
  return sortFiles(kept, key, direction, hint);
}

/** Select-all over the visible ids; hidden ids stay as they are. */
export function toggleAllVisible(
  selected: ReadonlySet<string>,
  visibleIds: readonly string[],
): Set<string> {
  const next = new Set(selected);
  const all = visibleIds.length > 0 && visibleIds.every((id) => selected.has(id));
  for (const id of visibleIds) {
    if (all) next.delete(id);
    else next.add(id);
  }
  return next;
}

export function allVisibleSelected(
  selected: ReadonlySet<string>,
  visibleIds: readonly string[],
): boolean {
  return visibleIds.length > 0 && visibleIds.every((id) => selected.has(id));
}

/** The selected items among the visible ones, in the visible order. */
export function selectedVisible(
  visible: readonly DriveFile[],
  selected: ReadonlySet<string>,
): DriveFile[] {
  return visible.filter((f) => selected.has(f.id));
}

/** Two listings are the same when nothing the browser shows differs position by position. */
export function sameListing(a: readonly DriveFile[], b: readonly DriveFile[]): boolean {
  return sameRows(a, b, ["id", "name", "size", "modifiedTime", "isFolder"]);
}

/** The selection after a silent refresh: the same set when nothing was dropped. */
export function keepPresent(selected: Set<string>, files: readonly DriveFile[]): Set<string> {
  return keepListed(
    selected,
    files.map((f) => f.id),
  );
}

export function isNotFoundError(text: string): boolean {
  return text.includes("404") || text.toLowerCase().includes("not found");
}

/** The host of Google Drive's web site. */
export const DRIVE_WEB_HOST = "drive.google.com";

/** A Drive failure as the banner says it (the page's one mapping, see lib/explainError). */
export function friendlyDriveError(raw: string): string {
  return explainError(raw).summary;
}

export function mentionsDriveWeb(raw: string): boolean {
  return String(raw ?? "")
    .toLowerCase()
    .includes(DRIVE_WEB_HOST);
}

export function formatDateTime(t: string | null | undefined): string {
  return formatDayTime(t) || "—";
}

export function formatDate(t: string | null | undefined): string {
  return formatDay(t);
}

const SORT_WORDS: Readonly<Record<SortKey, string>> = {
  name: "tên",
  size: "kích thước",
  modifiedTime: "ngày cập nhật",
};

/** The list's live status for a screen reader: "Hiển thị 4 mục, sắp xếp theo tên (tăng dần)". */
export function listStatusText(count: number, sort: { key: SortKey; direction: SortDirection }) {
  const way = sort.direction === "ascending" ? "tăng dần" : "giảm dần";
  return `Hiển thị ${count} mục, sắp xếp theo ${SORT_WORDS[sort.key]} (${way})`;
}

/**
 * A Drive item's size as the list shows it: a folder and a Google Doc, Sheet
 * or Slides (which take no bytes of their own) have none, rather than "0 B".
 */
export function driveSizeText(item: Pick<DriveFile, "isFolder" | "mimeType" | "size">): string {
  if (item.isFolder) return "—";
  if (item.mimeType.startsWith("application/vnd.google-apps.") && !(item.size > 0)) return "—";
  return formatBytes(item.size);
}
