// The open folder's rows changed by the browser's own actions (a rename, a
// move, a delete, the trash emptied), shown at once and kept as the
// folder's cached listing, so coming back shows them too.
import { type SetStateAction, useCallback } from "react";
import type { DriveFile } from "../api/types";
import { useLatest } from "../lib/useLatest";
import { listingKey } from "./driveModel";
import { driveListingCache } from "./listingCache";
import type { FolderLoader } from "./useFolderLoader";

export function useListingEdits(
  loader: FolderLoader,
  accountEmail: string | null | undefined,
  setSelected: (next: SetStateAction<Set<string>>) => void,
) {
  const { setFiles } = loader;
  const live = useLatest({ accountEmail, currentId: loader.currentId, files: loader.files });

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

  return { storeListing, withoutIds, replaceFile, clearListing };
}
