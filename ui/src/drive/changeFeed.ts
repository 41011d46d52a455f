// Drive's change feed as the quiet refresh reads it: a 10,000-file folder
// left open is not listed again every 20 s when nothing in it changed. The
// feed's token is kept for one listing of one folder and taken before that
// listing was read, so nothing that happens between the two is missed.
import { commandApi } from "../api/commandApi";
import type { DriveChangeList, DriveFile } from "../api/types";
import type { Crumb } from "./driveModel";

/** The token from which the changes after a folder's listing are read. */
export interface FeedMark {
  /** The listing's key (account and folder). */
  key: string;
  token: string;
}

type ChangeReader = (sinceToken: string | null) => Promise<DriveChangeList>;
let reader: ChangeReader = (sinceToken) => commandApi.listDriveChanges(sinceToken);

/** Lets the tables of the tests answer the feed without a bridge. */
export function setChangeReader(next: ChangeReader): void {
  reader = next;
}

export function readChanges(sinceToken: string | null): Promise<DriveChangeList> {
  return reader(sinceToken);
}

/**
 * Whether the account's own feed covers the folder: My Drive and the folders
 * in it. Shared drives have feeds of their own, and the other spaces (shared
 * with me, the shared drives' list, the trash) are not folders a change's
 * parents name; those are listed again as before.
 */
export function feedCovers(path: readonly Crumb[]): boolean {
  return path[0]?.id === "root";
}

/**
 * Whether any change may alter what the open folder lists: an item listed
 * there (changed, moved out, trashed or gone), the target of a listed
 * shortcut, or an item whose parents now name the folder. My Drive's root is
 * listed as "root", while Drive names it by its own id in parents: that id
 * is read off the listed items, and an empty root cannot tell, so it counts
 * as touched.
 */
export function changesTouch(
  changes: DriveChangeList["changes"],
  folderId: string,
  files: readonly DriveFile[],
): boolean {
  if (changes.length === 0) return false;
  const folderIds = new Set([folderId]);
  if (folderId === "root") {
    if (files.length === 0) return true;
    for (const f of files) for (const p of f.parents) folderIds.add(p);
  }
  const listed = new Set<string>();
  for (const f of files) {
    listed.add(f.id);
    if (f.shortcutTargetId) listed.add(f.shortcutTargetId);
  }
  return changes.some(
    (c) => listed.has(c.fileId) || (c.file?.parents ?? []).some((p) => folderIds.has(p)),
  );
}
