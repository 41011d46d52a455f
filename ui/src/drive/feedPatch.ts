// The open folder's rows mended from the change feed: a 10,000-file folder
// where one file changed takes that row, not the whole listing again. Where
// the changes cannot be applied for sure, the caller lists the folder whole.
import type { DriveChange, DriveFile } from "../api/types";

/** Past this many changes a listing costs no more than patching, and is surely right. */
export const MAX_PATCHED_CHANGES = 1000;

/**
 * The id Drive gives the folder in its items' parents. My Drive is listed as
 * "root" while its items name its own id: the one parent every listed item
 * shares. An empty root, or items that share more than one, cannot tell.
 */
function parentIdOf(folderId: string, files: readonly DriveFile[]): string | null {
  if (folderId !== "root") return folderId;
  if (files.length === 0) return null;
  let shared = files[0].parents;
  for (const f of files) {
    if (shared.length === 1 && f.parents.length === 1 && f.parents[0] === shared[0]) continue;
    shared = shared.filter((p) => f.parents.includes(p));
    if (shared.length === 0) return null;
  }
  return shared.length === 1 ? shared[0] : null;
}

/**
 * The rows after the changes: `files` itself when none touches the folder,
 * new rows when they do, or null when the folder must be listed whole (too
 * many changes, the folder's own id unknown, the target of a listed
 * shortcut changed (its row shows the target's kind), or a change that
 * touches the folder without the item as a listing shows it).
 */
export function patchListing(
  changes: readonly DriveChange[],
  folderId: string,
  files: DriveFile[],
): DriveFile[] | null {
  if (changes.length === 0) return files;
  if (changes.length > MAX_PATCHED_CHANGES) return null;
  const parentId = parentIdOf(folderId, files);
  if (parentId === null) return null;
  // The feed holds an item once, at its latest change; a later entry wins anyway.
  const latest = new Map<string, DriveChange>();
  for (const c of changes) latest.set(c.fileId, c);
  // The changed items that are listed; a pass over the rows asks the few
  // changes rather than keeping every row's id.
  const listed = new Set<string>();
  for (const f of files) {
    if (latest.has(f.id)) listed.add(f.id);
    if (f.shortcutTargetId && latest.has(f.shortcutTargetId)) return null;
  }

  // A listed id maps to its new row, or to null when it leaves.
  const replaced = new Map<string, DriveFile | null>();
  const added: DriveFile[] = [];
  for (const c of latest.values()) {
    const isListed = listed.has(c.fileId);
    if (c.removed || c.file === null || c.file.trashed) {
      if (isListed) replaced.set(c.fileId, null);
      continue;
    }
    const row = c.listed;
    if (!row) {
      if (isListed || c.file.parents.includes(parentId)) return null;
      continue;
    }
    if (row.parents.includes(parentId)) {
      if (isListed) replaced.set(c.fileId, row);
      else added.push(row);
    } else if (isListed) {
      replaced.set(c.fileId, null);
    }
  }
  if (replaced.size === 0 && added.length === 0) return files;
  const next: DriveFile[] = [];
  for (const f of files) {
    const row = replaced.get(f.id);
    if (row === undefined) next.push(f);
    else if (row !== null) next.push(row);
  }
  for (const row of added) next.push(row);
  return next;
}
