// Drive's change feed as the quiet refresh reads it: a 10,000-file folder
// left open is not listed again every 20 s when nothing in it changed. The
// feed's token is kept for one listing of one folder and taken before that
// listing was read, so nothing that happens between the two is missed.
import { commandApi } from "../api/commandApi";
import type { DriveChangeList } from "../api/types";
import type { Crumb } from "./driveModel";

/** The token from which the changes after a folder's listing are read. */
export interface FeedMark {
  /** The listing's key (account and folder). */
  key: string;
  token: string;
}

/** Reads the changes since a token, or (without one) only the token for what comes next. */
export type ChangeReader = (sinceToken: string | null) => Promise<DriveChangeList>;

export const readChangesFromBackend: ChangeReader = (sinceToken) =>
  commandApi.listDriveChanges(sinceToken);

/**
 * Whether the account's own feed covers the folder: My Drive and the folders
 * in it. Shared drives have feeds of their own, and the other spaces (shared
 * with me, the shared drives' list, the trash) are not folders a change's
 * parents name; those are listed again as before.
 */
export function feedCovers(path: readonly Crumb[]): boolean {
  return path[0]?.id === "root";
}
