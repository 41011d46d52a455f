// The local pane's rules that need no page: breadcrumbs, the visible list,
// sorting, selection, the default archive name and the refresh decisions.
import { isFinished } from "../stores/transfers";
import type { LocalFileEntry, LocalListing } from "../api/types";
import type { ViewMode } from "../components/ViewToggle";
import { formatDay, splitExtension } from "../lib/format";
import { keepListed, sameRows } from "../lib/listRows";

export const KEY_LOCAL_PATH = "tessavon-local-path";
export const KEY_LOCAL_VIEW_MODE = "tessavon-local-view-mode";

export const AUTO_REFRESH_INTERVAL_MS = 5_000;
export const AUTO_REFRESH_MIN_GAP_MS = 2_000;
export const ACTIVATION_REFRESH_DELAY_MS = 150;
export const DOWNLOAD_REFRESH_DELAY_MS = 600;
export const COPIED_FLAG_MS = 1_500;

export type { ViewMode };
export type SortKey = "name" | "size" | "modifiedMs";
import { compareNames, type SortDirection } from "../lib/sortOrder";
export type { SortDirection };
export type CompressionLevel = "balanced" | "store" | "max";

export interface Crumb {
  label: string;
  path: string;
}

export interface ZipRequest {
  paths: string[];
  archiveName: string;
  compressionLevel: CompressionLevel;
  keepLocalCopy: boolean;
  localDir?: string;
}

export const ZIP_LEVEL_OPTIONS: ReadonlyArray<{ value: CompressionLevel; label: string }> = [
  { value: "balanced", label: "Cân bằng tốc độ & dung lượng (Khuyên dùng)" },
  { value: "store", label: "Đóng gói nhanh — không nén (tối ưu cho video/ảnh/zip)" },
  { value: "max", label: "Nén tối đa (nhỏ nhất, chậm hơn)" },
];

export const SORT_OPTIONS: ReadonlyArray<{ value: `${SortKey}:${SortDirection}`; label: string }> =
  [
    { value: "name:ascending", label: "Tên A → Z" },
    { value: "name:descending", label: "Tên Z → A" },
    { value: "modifiedMs:descending", label: "Mới nhất" },
    { value: "modifiedMs:ascending", label: "Cũ nhất" },
    { value: "size:descending", label: "Lớn nhất" },
    { value: "size:ascending", label: "Nhỏ nhất" },
  ];

export function parseViewMode(stored: string | null): ViewMode {
  return stored === "grid" ? "grid" : "list";
}

export function parseSortValue(value: string): { key: SortKey; direction: SortDirection } | null {
  const option = SORT_OPTIONS.find((o) => o.value === value);
  if (!option) return null;
  const [key, direction] = option.value.split(":") as [SortKey, SortDirection];
  return { key, direction };
}

const DRIVE_PATH = /^([A-Za-z]):(?:[\\/](.*))?$/s;

export function localPathCrumbs(raw: string): Crumb[] {
  const path = raw.trim();
  if (!path) return [];
  const drive = DRIVE_PATH.exec(path);
  if (drive) {
    const root = `${drive[1]}:\\`;
    const crumbs: Crumb[] = [{ label: root, path: root }];
    for (const part of (drive[2] ?? "").split(/[\\/]+/)) {
      if (!part) continue;
      const previous = crumbs[crumbs.length - 1].path;
      crumbs.push({
        label: part,
        path: previous.endsWith("\\") ? `${previous}${part}` : `${previous}\\${part}`,
      });
    }
    return crumbs;
  }
  if (path.startsWith("/")) {
    const crumbs: Crumb[] = [{ label: "/", path: "/" }];
    const parts: string[] = [];
    for (const part of path.split("/")) {
      if (!part) continue;
      parts.push(part);
      crumbs.push({ label: part, path: `/${parts.join("/")}` });
    }
    return crumbs;
  }
  return [{ label: path, path }];
}

function folderFirst(a: LocalFileEntry, b: LocalFileEntry): number {
  if (a.isDir === b.isDir) return 0;
  return a.isDir ? -1 : 1;
}

export function sortEntries(
  entries: readonly LocalFileEntry[],
  key: SortKey,
  direction: SortDirection,
): LocalFileEntry[] {
  const d = direction === "ascending" ? 1 : -1;
  const copy = entries.slice();
  copy.sort((a, b) => {
    if (key === "name") return folderFirst(a, b) || d * compareNames(a.name, b.name);
    if (key === "size")
      return (
        folderFirst(a, b) || d * ((a.size ?? 0) - (b.size ?? 0)) || compareNames(a.name, b.name)
      );
    return d * ((a.modifiedMs ?? 0) - (b.modifiedMs ?? 0)) || compareNames(a.name, b.name);
  });
  return copy;
}

export function filterEntries(
  entries: readonly LocalFileEntry[],
  filterText: string,
): LocalFileEntry[] {
  const needle = filterText.trim().toLowerCase();
  if (!needle) return entries.slice();
  return entries.filter((e) => e.name.toLowerCase().includes(needle));
}

export function visibleEntries(
  entries: readonly LocalFileEntry[],
  filterText: string,
  key: SortKey,
  direction: SortDirection,
): LocalFileEntry[] {
  return sortEntries(filterEntries(entries, filterText), key, direction);
}

/** Whether a fresh answer shows exactly what is already shown. */
export function sameListing(shown: LocalListing | null, answer: LocalListing): boolean {
  if (!shown || shown.currentPath !== answer.currentPath) return false;
  return sameRows(shown.entries, answer.entries, ["path", "name", "size", "modifiedMs", "isDir"]);
}

/** The selection without paths that left the listing; the same set when none did. */
export function keepPresent(
  selection: ReadonlySet<string>,
  entries: readonly LocalFileEntry[],
): ReadonlySet<string> {
  return keepListed(
    selection,
    entries.map((e) => e.path),
  );
}

export function togglePath(selection: ReadonlySet<string>, path: string): Set<string> {
  const next = new Set(selection);
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
}

export function allVisibleSelected(
  selection: ReadonlySet<string>,
  visible: readonly LocalFileEntry[],
): boolean {
  return visible.length > 0 && visible.every((e) => selection.has(e.path));
}

/** Select-all: adds every visible path, or removes them when all are in; hidden paths stay as they are. */
export function toggleAllVisible(
  selection: ReadonlySet<string>,
  visible: readonly LocalFileEntry[],
): Set<string> {
  const next = new Set(selection);
  if (allVisibleSelected(selection, visible)) for (const e of visible) next.delete(e.path);
  else for (const e of visible) next.add(e.path);
  return next;
}

export function selectedVisible(
  selection: ReadonlySet<string>,
  visible: readonly LocalFileEntry[],
): LocalFileEntry[] {
  return visible.filter((e) => selection.has(e.path));
}

/** The archive name the ZIP dialog proposes. */
export function defaultArchiveName(
  selected: readonly Pick<LocalFileEntry, "name" | "isDir">[],
  currentPath: string,
): string {
  if (selected.length === 1) {
    const [only] = selected;
    if (only.isDir) return `${only.name}.zip`;
    const { stem } = splitExtension(only.name);
    return `${stem || only.name}.zip`;
  }
  const parts = currentPath.split(/[\\/]+/).filter((p) => p.length > 0);
  const base = parts.length > 0 ? parts[parts.length - 1] : "Archive";
  return `${base}_${selected.length}_muc.zip`;
}

/** Whether a ZIP job's event should reload the open folder: its kept archive landed here. */
export function zipReloadsFolder(payload: unknown, currentPath: string): boolean {
  if (!payload || typeof payload !== "object") return false;
  const p = payload as { status?: unknown; keepLocalCopy?: unknown; localDir?: unknown };
  return (
    p.status === "completed" &&
    p.keepLocalCopy === true &&
    typeof p.localDir === "string" &&
    p.localDir === currentPath
  );
}

/** Whether a transfer event is a finished download. */
export function isFinishedDownload(payload: unknown): boolean {
  return isFinished(payload, "download");
}

export function formatModifiedDate(ms: number | null | undefined): string | null {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return null;
  return formatDay(ms) || null;
}

export function quoted(text: string): string {
  return `"${text}"`;
}
