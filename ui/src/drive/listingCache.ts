// Listings shared by both Drive browsers for the life of the page: the last
// answer per folder, the requests in flight (two callers of one folder share
// one request) and the accounts whose four spaces were fetched already.
import { commandApi } from "../api/commandApi";
import type { DriveFile } from "../api/types";
import { forgetListProgress } from "../stores/listProgress";
import { listingKey } from "./driveModel";

export const driveListingCache = new Map<string, DriveFile[]>();
export const pendingListings = new Map<string, Promise<DriveFile[]>>();
export const prefetchedAccounts = new Set<string>();
// The shared drive of each folder seen in a listing: a folder inside one is
// listed (and searched) in that drive alone rather than across all drives.
const folderDrives = new Map<string, string>();

type Lister = (
  folderId: string,
  searchQuery: string | null,
  listingId: string,
  driveId?: string,
) => Promise<DriveFile[]>;
let lister: Lister = (folderId, searchQuery, listingId, driveId) =>
  commandApi.listDriveFiles(folderId, searchQuery, listingId, driveId);

/** Lets the tables of the tests answer listings without a bridge. */
export function setDriveLister(next: Lister): void {
  lister = next;
}

export function resetDriveListings(): void {
  driveListingCache.clear();
  pendingListings.clear();
  prefetchedAccounts.clear();
  folderDrives.clear();
}

function learnFolderDrives(files: readonly DriveFile[]): void {
  for (const f of files) if (f.isFolder && f.driveId) folderDrives.set(f.id, f.driveId);
}

/** The id a listing's progress is told under: its folder, or its search. */
export function listingProgressId(
  account: string | null | undefined,
  folderId: string,
  searchText?: string | null,
): string {
  return searchText && searchText.trim() !== ""
    ? `search:${account ?? ""}:${searchText.trim()}`
    : listingKey(account, folderId);
}

function listWithProgress(folderId: string, searchText: string | null, id: string) {
  forgetListProgress(id);
  const request = lister(folderId, searchText, id, folderDrives.get(folderId));
  request.then(learnFolderDrives, () => undefined);
  const done = () => forgetListProgress(id);
  request.then(done, done);
  return request;
}

export function fetchDriveListing(
  account: string | null | undefined,
  folderId: string,
  searchText?: string | null,
  force = false,
): Promise<DriveFile[]> {
  const id = listingProgressId(account, folderId, searchText);
  if (searchText && searchText.trim() !== "") return listWithProgress(folderId, searchText, id);
  const key = listingKey(account, folderId);
  if (!force) {
    const pending = pendingListings.get(key);
    if (pending) return pending;
  }
  const request = listWithProgress(folderId, null, id).then((files) => {
    driveListingCache.set(key, files);
    return files;
  });
  pendingListings.set(key, request);
  const settle = () => {
    if (pendingListings.get(key) === request) pendingListings.delete(key);
  };
  request.then(settle, settle);
  return request;
}
