// The names of the Drive folders the page has listed, by id, so a search
// result can say where it lies without asking Drive again. Listing a folder
// teaches its own name under the id its items name as their parent (for My
// Drive that is its real id, not the "root" alias) and the names of the
// folders inside it.
import type { DriveFile } from "../api/types";
import { SPECIAL_IDS } from "./driveModel";

const names = new Map<string, string>();

/** Learns from one folder's listing (not a search, the trash or the shared lists). */
export function rememberListing(folderId: string, folderName: string, files: readonly DriveFile[]) {
  if (folderId !== "root" && SPECIAL_IDS.has(folderId)) return;
  names.set(folderId, folderName);
  // Every item of a folder lists that folder among its parents: the same
  // parent is taught once for a run of items that share it.
  let taught: string | undefined;
  for (const f of files) {
    if (f.isFolder) {
      names.set(f.id, f.name);
      if (f.id === taught) taught = undefined;
    }
    if (f.parents.length === 1 && f.parents[0] !== taught) {
      taught = f.parents[0];
      names.set(taught, folderName);
    }
  }
}

/** Where a search result lies, when its folder has been seen. */
export function folderLocation(file: Pick<DriveFile, "parents">): string | null {
  for (const parent of file.parents) {
    const name = names.get(parent);
    if (name !== undefined) return name;
  }
  return null;
}

export function forgetFolderNames() {
  names.clear();
}
