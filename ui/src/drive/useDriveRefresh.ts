// When the open Drive folder is listed again behind the user's back: the
// shared refresh policy (timer, focus, the tab shown again) and a finished
// upload, whichever folder it went to. A quiet refresh reads Drive's change
// feed where it covers the folder and mends the rows from it; otherwise, or
// when the feed cannot say, the folder is listed whole.
import { useCallback, useEffect, useRef } from "react";
import { useAutoRefresh } from "../lib/useAutoRefresh";
import { useLatest } from "../lib/useLatest";
import { useTransferFinished } from "../stores/transfers";
import { type ChangeReader, feedCovers, type FeedMark } from "./changeFeed";
import { type Crumb, listingKey } from "./driveModel";
import { patchListing } from "./feedPatch";
import type { FolderLoader } from "./useFolderLoader";

const REFRESH_INTERVAL_MS = 20_000;
const REFRESH_SPACING_MS = 5_000;
const UPLOAD_REFRESH_MS = 800;
const ACTIVATE_REFRESH_MS = 150;

export interface DriveRefreshOptions {
  active: boolean;
  authenticated: boolean;
  accountEmail: string | null | undefined;
  path: readonly Crumb[];
  /** A query typed in the search box: its results are not refreshed away. */
  searchText: string;
  loader: FolderLoader;
  /** A busy browser is not refreshed behind its back. */
  isBusy: () => boolean;
  readChanges: ChangeReader;
}

export function useDriveRefresh(options: DriveRefreshOptions) {
  const { loader, readChanges } = options;
  const { loadFolder, showPatched, isLoading } = loader;
  const live = useLatest({
    ...options,
    currentId: loader.currentId,
    files: loader.files,
    failed: loader.failed,
    searchShown: loader.searchShown,
  });

  // Where the change feed stands for the folder open now (see changeFeed).
  const feed = useRef<FeedMark | null>(null);
  // One quiet refresh at a time: one that came while the last still read the
  // feed or listed the folder (a quiet listing is not "loading") took a second
  // token and listed the folder whole again.
  const running = useRef(false);
  const refreshOnce = useCallback(async () => {
    const { currentId: folderId, accountEmail: account, path: at } = live.current;
    const key = listingKey(account, folderId);
    const covered = feedCovers(at);
    const mark = feed.current;
    if (covered && mark?.key === key && live.current.failed === null) {
      try {
        const read = await readChanges(mark.token);
        if (feed.current !== mark) return;
        // The folder left, a search's results shown or a listing on its way:
        // the same changes are read again next time.
        const { currentId: openNow, searchShown, files } = live.current;
        if (folderId !== openNow || searchShown !== null || isLoading()) return;
        feed.current = { key, token: read.nextToken };
        const patched = patchListing(read.changes, folderId, files);
        if (patched === files) return;
        if (patched !== null) {
          showPatched(folderId, patched);
          return;
        }
      } catch {
        // A token Drive no longer honours, or the feed failing: the folder
        // is listed whole, with a new token.
        if (feed.current === mark) feed.current = null;
      }
    }
    let token: string | null = null;
    if (covered) {
      try {
        token = (await readChanges(null)).nextToken;
      } catch {
        token = null;
      }
    }
    const listedNow = await loadFolder(folderId, null, true, true);
    if (token !== null && listedNow && live.current.currentId === folderId) {
      feed.current = { key, token };
    }
  }, [live, loadFolder, readChanges, showPatched, isLoading]);
  const refreshQuietly = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    try {
      await refreshOnce();
    } finally {
      running.current = false;
    }
  }, [refreshOnce]);

  const auto = useAutoRefresh({
    active: options.active && options.authenticated,
    intervalMs: REFRESH_INTERVAL_MS,
    spacingMs: REFRESH_SPACING_MS,
    activateDelayMs: ACTIVATE_REFRESH_MS,
    canRefresh: () =>
      live.current.authenticated &&
      !live.current.isBusy() &&
      !isLoading() &&
      live.current.searchText.trim() === "",
    refresh: () => void refreshQuietly(),
  });

  // A finished upload refreshes the open folder, whichever folder it went to.
  const uploadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useTransferFinished("upload", () => {
    if (!live.current.authenticated || live.current.searchText.trim() !== "") return;
    if (uploadTimer.current) clearTimeout(uploadTimer.current);
    uploadTimer.current = setTimeout(() => {
      uploadTimer.current = null;
      if (isLoading()) return;
      auto.mark();
      void refreshQuietly();
    }, UPLOAD_REFRESH_MS);
  });
  useEffect(
    () => () => {
      if (uploadTimer.current) clearTimeout(uploadTimer.current);
    },
    [],
  );
}
