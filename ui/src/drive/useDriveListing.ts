// What the Drive browser lists: the open path (kept per mode), its files and
// the selection, put together from hooks of their own: the loader (cache and
// request counter), the selection of this visit, the refresh policy, the
// account switch, the prefetch of the four spaces, navigation and the edits
// the browser's actions make to the rows.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../lib/useLatest";
import { useStoredState } from "../lib/useStoredState";
import { type ChangeReader, readChangesFromBackend } from "./changeFeed";
import {
  type Crumb,
  crumbsKey,
  type DriveMode,
  parseStoredCrumbs,
  pathLabel,
  rootCrumb,
} from "./driveModel";
import { useAccountSwitch } from "./useAccountSwitch";
import { useDriveNavigation } from "./useDriveNavigation";
import { useDriveRefresh } from "./useDriveRefresh";
import { useFolderLoader } from "./useFolderLoader";
import { useListingEdits } from "./useListingEdits";
import { useSpacePrefetch } from "./useSpacePrefetch";
import { useVisitSelection } from "./useVisitSelection";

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

export function useDriveListing(options: ListingOptions) {
  const { mode, authenticated, accountEmail, isActive, setError } = options;
  const parseCrumbs = useCallback((s: string | null) => parseStoredCrumbs(s, mode), [mode]);
  const [path, setPath] = useStoredState<Crumb[]>(crumbsKey(mode), parseCrumbs, serializeCrumbs);
  const [searchText, setSearchText] = useState("");
  const { selected, setSelected, forget: forgetSelection } = useVisitSelection(path);
  const loader = useFolderLoader({
    path,
    setPath,
    authenticated,
    accountEmail,
    setError,
    setSelected,
  });
  const { currentId, loadFolder } = loader;
  const live = useLatest(options);

  useAccountSwitch(authenticated, accountEmail, () => {
    loader.forget();
    forgetSelection();
    setSearchText("");
    live.current.onAccountChange();
    setPath([rootCrumb(mode)]);
  });

  useEffect(() => {
    if (authenticated) void loadFolder(currentId);
  }, [currentId, authenticated, accountEmail, loadFolder]);

  const folderChange = useLatest(options.onCurrentFolderChange);
  useEffect(() => {
    const last = path[path.length - 1];
    folderChange.current?.({ id: last.id, name: last.name, pathLabel: pathLabel(path) });
  }, [path, folderChange]);

  useDriveRefresh({
    active: isActive,
    authenticated,
    accountEmail,
    path,
    searchText,
    loader,
    isBusy: options.isBusy,
    readChanges: options.readChanges ?? readChangesFromBackend,
  });
  useSpacePrefetch(authenticated, accountEmail);
  const edits = useListingEdits(loader, accountEmail, setSelected);
  const navigation = useDriveNavigation({
    path,
    setPath,
    searchText,
    setSearchText,
    loader,
    onNavigate: () => live.current.onNavigate(),
  });

  return {
    path,
    currentId,
    files: loader.files,
    selected,
    setSelected,
    loading: loader.loading,
    /** Why the open folder could not be listed; null while it lists or has. */
    failed: loader.failed,
    loadingId: loader.loadingId,
    searchText,
    searchShown: loader.searchShown,
    setSearchText,
    navigation,
    loadFolder,
    ...edits,
  };
}

export type DriveListing = ReturnType<typeof useDriveListing>;
