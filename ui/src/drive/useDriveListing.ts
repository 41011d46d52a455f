// What the Drive browser lists: the open path, its files and the selection,
// loaded through the shared listing cache with a request counter (only the
// last request may answer), emptied when the account changes, refreshed by
// the shared refresh policy and by finished uploads, and the four spaces of
// an account prefetched once.
//
// The rows, the selection and a failed listing each belong to a place, and
// what is shown is worked out in the render from the open path: the frame
// that shows a new breadcrumb shows that folder's rows (from the cache) or
// its loading state, never the rows of the folder being left, and nothing
// selected there can be deleted, renamed or downloaded from the new place.
import { type SetStateAction, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { DriveFile } from "../api/types";
import { errorText } from "../ipc/bridge";
import { useAutoRefresh } from "../lib/useAutoRefresh";
import { useLatest } from "../lib/useLatest";
import { useStoredState } from "../lib/useStoredState";
import { useTransferFinished } from "../stores/transfers";
import {
  accountKey,
  type Crumb,
  crumbsKey,
  driveSpaces,
  type DriveMode,
  isNotFoundError,
  keepPresent,
  listingKey,
  MY_DRIVE_CRUMB,
  parseStoredCrumbs,
  pathLabel,
  rootCrumb,
  sameListing,
} from "./driveModel";
import { type ChangeReader, feedCovers, type FeedMark, readChangesFromBackend } from "./changeFeed";
import { patchListing } from "./feedPatch";
import { rememberListing } from "./folderNames";
import {
  driveListingCache,
  fetchDriveListing,
  listingProgressId,
  pendingListings,
  prefetchedAccounts,
} from "./listingCache";

const REFRESH_INTERVAL_MS = 20_000;
const REFRESH_SPACING_MS = 5_000;
const UPLOAD_REFRESH_MS = 800;
const ACTIVATE_REFRESH_MS = 150;
const PREFETCH_MS = 400;

export interface CurrentFolderInfo {
  id: string;
  name: string;
  pathLabel: string;
}

export interface ListingOptions {
  mode: DriveMode;
  authenticated: boolean;
  accountEmail: string | null | undefined;
  isActive: boolean;
  /** Read by the refresh policy: a busy browser is not refreshed behind its back. */
  isBusy: () => boolean;
  setError: (text: string | null) => void;
  onCurrentFolderChange?: (folder: CurrentFolderInfo) => void;
  /** Another account took over: what the browser keeps beside the listing goes too. */
  onAccountChange: () => void;
  /** The user opened another folder: the filters of the previous one go. */
  onNavigate: () => void;
  /** Where the quiet refresh reads Drive's changes; the back end unless a test answers. */
  readChanges?: ChangeReader;
}

const serializeCrumbs = (path: Crumb[]) =>
  JSON.stringify(path.map((c) => ({ id: c.id, name: c.name })));

const NOTHING_SELECTED: Set<string> = new Set();
const NO_FILES: DriveFile[] = [];

/** The rows last listed and the folder they are of. */
interface Listed {
  folderId: string;
  files: DriveFile[];
}

/**
 * A selection or a failed listing is of one visit to a place: the path
 * array it was made under (every move makes a new one, so coming back to a
 * folder is a new visit with nothing selected).
 */
interface OfVisit<T> {
  visit: readonly Crumb[];
  value: T;
}

export function useDriveListing(options: ListingOptions) {
  const { mode, authenticated, accountEmail, isActive, setError } = options;
  const readChanges = options.readChanges ?? readChangesFromBackend;
  const parseCrumbs = useCallback((s: string | null) => parseStoredCrumbs(s, mode), [mode]);
  const [path, setPath] = useStoredState<Crumb[]>(crumbsKey(mode), parseCrumbs, serializeCrumbs);
  const [listed, setListed] = useState<Listed>({ folderId: "", files: [] });
  const [selection, setSelection] = useState<OfVisit<Set<string>> | null>(null);
  // The listing of this visit that failed, in the program's words.
  const [failure, setFailure] = useState<OfVisit<string> | null>(null);
  const [loading, setLoading] = useState(false);
  // The progress id of the listing the page waits for (see listingProgressId).
  const [loadingId, setLoadingId] = useState<string | null>(null);
  const [searchText, setSearchText] = useState("");
  // The query whose results are shown, or null when the folder is.
  const [searchShown, setSearchShown] = useState<string | null>(null);

  const requestRef = useRef(0);
  const loadingRef = useRef(false);
  const currentId = path[path.length - 1].id;
  const cachedHere =
    listed.folderId === currentId
      ? undefined
      : driveListingCache.get(listingKey(accountEmail, currentId));
  const files = listed.folderId === currentId ? listed.files : (cachedHere ?? NO_FILES);
  const failed = failure?.visit === path ? failure.value : null;
  // A folder entered and not yet listed is loading from its first frame.
  const loadingShown =
    listed.folderId === currentId ? loading : cachedHere === undefined && failed === null;
  const selected = selection?.visit === path ? selection.value : NOTHING_SELECTED;
  const live = useLatest({
    authenticated,
    accountEmail,
    files,
    currentId,
    path,
    failed,
    searchText,
    searchShown,
    options,
  });

  const setFiles = useCallback(
    (next: DriveFile[]) => setListed({ folderId: live.current.currentId, files: next }),
    [live],
  );
  /** Selects within the place open now; a place left takes its selection with it. */
  const setSelected = useCallback(
    (next: SetStateAction<Set<string>>) => {
      const visit = live.current.path;
      setSelection((prev) => {
        const base = prev?.visit === visit ? prev.value : NOTHING_SELECTED;
        return { visit, value: typeof next === "function" ? next(base) : next };
      });
    },
    [live],
  );

  const setLoadingBoth = useCallback((v: boolean) => {
    loadingRef.current = v;
    setLoading(v);
  }, []);

  const loadFolder = useCallback(
    async (
      folderId: string,
      search?: string | null,
      force = false,
      silent = false,
    ): Promise<boolean> => {
      if (!live.current.authenticated) return false;
      const request = ++requestRef.current;
      const isSearch = !!search && search.trim() !== "";
      const account = live.current.accountEmail;
      const key = listingKey(account, folderId);
      const cached = !isSearch && !force ? driveListingCache.get(key) : undefined;
      if (!silent) {
        setError(null);
        setFailure(null);
        if (!isSearch) setSearchShown(null);
        if (cached) {
          setListed({ folderId, files: cached });
          setSelected(new Set());
          setLoadingBoth(false);
        } else {
          setLoadingId(listingProgressId(account, folderId, isSearch ? search : null));
          setLoadingBoth(true);
        }
      }
      try {
        const answer = await fetchDriveListing(account, folderId, isSearch ? search : null, force);
        if (request !== requestRef.current) return false;
        if (!isSearch) {
          driveListingCache.set(key, answer);
          const crumb = live.current.path.find((c) => c.id === folderId);
          if (crumb) rememberListing(folderId, crumb.name, answer);
        }
        if (!silent && isSearch) setSearchShown((search ?? "").trim());
        if (folderId !== live.current.currentId) return false;
        if (silent) {
          // A quiet refresh that gets an answer also mends a failed listing.
          setFailure(null);
          if (live.current.failed !== null || !sameListing(live.current.files, answer)) {
            setListed({ folderId, files: answer });
            setSelected((s) => keepPresent(s, answer));
          }
          return true;
        }
        setListed({ folderId, files: answer });
        if (!cached) setSelected(new Set());
        return true;
      } catch (error) {
        if (request !== requestRef.current) return false;
        const text = errorText(error);
        if (folderId !== "root" && isNotFoundError(text)) {
          driveListingCache.delete(key);
          setPath([{ ...MY_DRIVE_CRUMB }]);
        } else if (!silent && isSearch) {
          setError(text);
        } else if (!silent && !cached && folderId === live.current.currentId) {
          // The folder shows the failure where its rows would be, until a
          // listing of it succeeds: never an empty folder, never other rows.
          setListed({ folderId, files: [] });
          setFailure({ visit: live.current.path, value: text });
        }
        return false;
      } finally {
        if (!silent && request === requestRef.current) setLoadingBoth(false);
      }
    },
    [live, setError, setLoadingBoth, setPath, setSelected],
  );

  // An account seen before being replaced by another empties everything the
  // previous one showed. The first account known after start-up is not a change.
  const seenAccount = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const now = authenticated ? accountKey(accountEmail) : null;
    if (seenAccount.current === undefined) {
      if (authenticated) seenAccount.current = now;
      return;
    }
    if (seenAccount.current === now) return;
    seenAccount.current = now;
    driveListingCache.clear();
    pendingListings.clear();
    prefetchedAccounts.clear();
    requestRef.current += 1;
    setListed({ folderId: "", files: [] });
    setSelection(null);
    setFailure(null);
    setSearchText("");
    live.current.options.onAccountChange();
    setPath([rootCrumb(mode)]);
  }, [authenticated, accountEmail, mode, setPath, live]);

  useEffect(() => {
    if (authenticated) void loadFolder(currentId);
  }, [currentId, authenticated, accountEmail, loadFolder]);

  const folderChange = useLatest(options.onCurrentFolderChange);
  useEffect(() => {
    const last = path[path.length - 1];
    folderChange.current?.({ id: last.id, name: last.name, pathLabel: pathLabel(path) });
  }, [path, folderChange]);

  /** Shows the folder's rows mended from the feed, as a listing's answer would be kept. */
  const showPatched = useCallback(
    (folderId: string, next: DriveFile[]) => {
      driveListingCache.set(listingKey(live.current.accountEmail, folderId), next);
      const crumb = live.current.path.find((c) => c.id === folderId);
      if (crumb) rememberListing(folderId, crumb.name, next);
      setListed({ folderId, files: next });
      setSelected((s) => keepPresent(s, next));
    },
    [live, setSelected],
  );

  // Where the change feed stands for the folder open now (see changeFeed).
  const feed = useRef<FeedMark | null>(null);
  const refreshQuietly = useCallback(async () => {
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
        if (folderId !== openNow || searchShown !== null || loadingRef.current) return;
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
  }, [live, loadFolder, readChanges, showPatched]);
  const auto = useAutoRefresh({
    active: isActive && authenticated,
    intervalMs: REFRESH_INTERVAL_MS,
    spacingMs: REFRESH_SPACING_MS,
    activateDelayMs: ACTIVATE_REFRESH_MS,
    canRefresh: () =>
      live.current.authenticated &&
      !live.current.options.isBusy() &&
      !loadingRef.current &&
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
      if (loadingRef.current) return;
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

  // The four spaces of each account are fetched once in the background.
  useEffect(() => {
    if (!authenticated) return undefined;
    const key = accountKey(accountEmail);
    if (prefetchedAccounts.has(key)) return undefined;
    const timer = setTimeout(() => {
      if (prefetchedAccounts.has(key)) return;
      prefetchedAccounts.add(key);
      for (const space of driveSpaces) {
        if (driveListingCache.has(listingKey(accountEmail, space.id))) continue;
        fetchDriveListing(accountEmail, space.id).catch(() => undefined);
      }
    }, PREFETCH_MS);
    return () => clearTimeout(timer);
  }, [authenticated, accountEmail]);

  /** Shows a changed listing and keeps it as the folder's cached answer. */
  const storeListing = useCallback(
    (next: DriveFile[]) => {
      setFiles(next);
      driveListingCache.set(listingKey(live.current.accountEmail, live.current.currentId), next);
    },
    [live, setFiles],
  );
  const withoutIds = useCallback(
    (ids: Iterable<string>) => {
      const gone = new Set(ids);
      storeListing(live.current.files.filter((f) => !gone.has(f.id)));
      setSelected((s) => new Set(Array.from(s).filter((id) => !gone.has(id))));
    },
    [live, storeListing, setSelected],
  );
  const replaceFile = useCallback(
    (file: DriveFile) => storeListing(live.current.files.map((f) => (f.id === file.id ? file : f))),
    [live, storeListing],
  );
  const clearListing = useCallback(() => {
    setFiles([]);
    setSelected(new Set());
  }, [setFiles, setSelected]);

  const navigation = useMemo(() => {
    const leave = () => {
      setSearchText("");
      setSearchShown(null);
      live.current.options.onNavigate();
    };
    return {
      openFolder: (item: Pick<DriveFile, "id" | "name">) => {
        leave();
        setPath((p) => [...p, { id: item.id, name: item.name }]);
      },
      openCrumb: (index: number) => {
        leave();
        setPath((p) => (index >= p.length - 1 ? p : p.slice(0, index + 1)));
      },
      toParent: () => {
        if (live.current.path.length < 2) return false;
        leave();
        setPath((p) => (p.length < 2 ? p : p.slice(0, -1)));
        return true;
      },
      openSpace: (space: Crumb) => {
        leave();
        setPath([{ id: space.id, name: space.name }]);
      },
      reload: () => {
        setSearchText("");
        void loadFolder(live.current.currentId, null, true);
      },
      search: () => void loadFolder(live.current.currentId, live.current.searchText),
      // Emptying the box brings the open folder back (from the cache when it has it).
      searchText: (text: string) => {
        setSearchText(text);
        if (text.trim() === "" && live.current.searchShown !== null) {
          void loadFolder(live.current.currentId);
        }
      },
    };
  }, [live, loadFolder, setPath]);

  return {
    path,
    currentId,
    files,
    selected,
    setSelected,
    loading: loadingShown,
    /** Why the open folder could not be listed; null while it lists or has. */
    failed,
    loadingId,
    searchText,
    searchShown,
    setSearchText,
    navigation,
    loadFolder,
    storeListing,
    withoutIds,
    replaceFile,
    clearListing,
  };
}

export type DriveListing = ReturnType<typeof useDriveListing>;
