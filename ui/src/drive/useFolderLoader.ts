// Lists the open Drive folder through the shared listing cache with a
// request counter (only the last request may answer). The rows and a failed
// listing each belong to a place, and what is shown is worked out in the
// render from the open path: the frame that shows a new breadcrumb shows
// that folder's rows (from the cache) or its loading state, never the rows
// of the folder being left.
import { type SetStateAction, useCallback, useRef, useState } from "react";
import type { DriveFile } from "../api/types";
import { errorText } from "../ipc/bridge";
import { useLatest } from "../lib/useLatest";
import {
  type Crumb,
  isNotFoundError,
  keepPresent,
  listingKey,
  MY_DRIVE_CRUMB,
  sameListing,
} from "./driveModel";
import { rememberListing } from "./folderNames";
import { driveListingCache, fetchDriveListing, listingProgressId } from "./listingCache";
import type { OfVisit } from "./useVisitSelection";

const NO_FILES: DriveFile[] = [];

/** The rows last listed and the folder they are of. */
interface Listed {
  folderId: string;
  files: DriveFile[];
}

export interface FolderLoaderOptions {
  path: Crumb[];
  setPath: (next: Crumb[]) => void;
  authenticated: boolean;
  accountEmail: string | null | undefined;
  setError: (text: string | null) => void;
  setSelected: (next: SetStateAction<Set<string>>) => void;
}

export function useFolderLoader(options: FolderLoaderOptions) {
  const { path, setPath, accountEmail, setError, setSelected } = options;
  const [listed, setListed] = useState<Listed>({ folderId: "", files: [] });
  // The listing of this visit that failed, in the program's words.
  const [failure, setFailure] = useState<OfVisit<string> | null>(null);
  const [loading, setLoading] = useState(false);
  // The progress id of the listing the page waits for (see listingProgressId).
  const [loadingId, setLoadingId] = useState<string | null>(null);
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
  const live = useLatest({ ...options, currentId, files, failed, searchShown });

  const setLoadingBoth = useCallback((v: boolean) => {
    loadingRef.current = v;
    setLoading(v);
  }, []);

  /** Keeps an answer as the folder's cached listing and its children's names. */
  const remember = useCallback(
    (key: string, folderId: string, answer: DriveFile[]) => {
      driveListingCache.set(key, answer);
      const crumb = live.current.path.find((c) => c.id === folderId);
      if (crumb) rememberListing(folderId, crumb.name, answer);
    },
    [live],
  );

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
        if (!isSearch) remember(key, folderId, answer);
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
    [live, remember, setError, setLoadingBoth, setPath, setSelected],
  );

  /** Shows the folder's rows mended from the change feed, kept as an answer would be. */
  const showPatched = useCallback(
    (folderId: string, next: DriveFile[]) => {
      remember(listingKey(live.current.accountEmail, folderId), folderId, next);
      setListed({ folderId, files: next });
      setSelected((s) => keepPresent(s, next));
    },
    [live, remember, setSelected],
  );
  /** Shows changed rows in the folder open now. */
  const setFiles = useCallback(
    (next: DriveFile[]) => setListed({ folderId: live.current.currentId, files: next }),
    [live],
  );
  /** Another account took over: no answer on its way is shown, nothing listed stays. */
  const forget = useCallback(() => {
    requestRef.current += 1;
    setListed({ folderId: "", files: [] });
    setFailure(null);
  }, []);
  const isLoading = useCallback(() => loadingRef.current, []);

  return {
    currentId,
    files,
    failed,
    loading: loadingShown,
    loadingId,
    searchShown,
    setSearchShown,
    loadFolder,
    showPatched,
    setFiles,
    forget,
    isLoading,
  };
}

export type FolderLoader = ReturnType<typeof useFolderLoader>;
