// Where the user goes in the Drive browser: into a folder, back along the
// breadcrumbs, to the parent, to another space; a reload; the search box.
// Leaving a place ends its search and its filters.
import { type Dispatch, type SetStateAction, useMemo } from "react";
import type { DriveFile } from "../api/types";
import { useLatest } from "../lib/useLatest";
import type { Crumb } from "./driveModel";
import type { FolderLoader } from "./useFolderLoader";

export interface NavigationOptions {
  path: readonly Crumb[];
  setPath: Dispatch<SetStateAction<Crumb[]>>;
  searchText: string;
  setSearchText: (text: string) => void;
  loader: FolderLoader;
  /** The user opened another folder: the filters of the previous one go. */
  onNavigate: () => void;
}

export function useDriveNavigation(options: NavigationOptions) {
  const { setPath, setSearchText } = options;
  const { loadFolder, setSearchShown } = options.loader;
  const live = useLatest({
    path: options.path,
    searchText: options.searchText,
    currentId: options.loader.currentId,
    searchShown: options.loader.searchShown,
    onNavigate: options.onNavigate,
  });

  return useMemo(() => {
    const leave = () => {
      setSearchText("");
      setSearchShown(null);
      live.current.onNavigate();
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
  }, [live, loadFolder, setPath, setSearchShown, setSearchText]);
}

export type DriveNavigation = ReturnType<typeof useDriveNavigation>;
