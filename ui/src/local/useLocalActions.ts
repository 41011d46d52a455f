// What the local pane's own buttons do: open a folder (the quick filter
// goes), hand entries to the Drive browser for upload, copy the open
// folder's path, and pick a folder with the system's chooser.
import type { LocalFileEntry } from "../api/types";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { copyText } from "../lib/clipboard";
import { useCopiedFlag } from "./useCopiedFlag";

export interface LocalActionsOptions {
  /** Another action (or a ZIP being made) holds the pane: nothing is uploaded meanwhile. */
  locked: boolean;
  currentPath: string;
  /** The selected entries among the visible ones. */
  chosen: () => LocalFileEntry[];
  openPath: (path: string) => void;
  clearFilter: () => void;
  clearSelection: () => void;
  onUploadPaths: (paths: string[]) => Promise<void>;
  setError: (text: string | null) => void;
}

export function useLocalActions(options: LocalActionsOptions) {
  const { currentPath, setError } = options;
  const copied = useCopiedFlag();

  const open = (path: string) => {
    options.clearFilter();
    options.openPath(path);
  };

  /** The entries given, or else the selection (which is then done with). */
  const upload = async (entries?: LocalFileEntry[]) => {
    if (options.locked) return;
    const fromSelection = !entries;
    const paths = (entries ?? options.chosen()).map((e) => e.path);
    if (paths.length === 0) return;
    try {
      await options.onUploadPaths(paths);
      if (fromSelection) options.clearSelection();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const copyPath = async () => {
    if (!currentPath) return;
    if (await copyText(currentPath)) copied.flag();
  };

  const pickFolder = async () => {
    try {
      const picked = await openNativeDialog({
        directory: true,
        multiple: false,
        title: "Chọn thư mục trên máy tính",
        ...(currentPath ? { defaultPath: currentPath } : {}),
      });
      if (typeof picked === "string" && picked) open(picked);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return { open, upload, copyPath, copied: copied.on, pickFolder };
}
