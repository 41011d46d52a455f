// Everything the Drive browser shows and does, put together for its layout:
// the listing, the filters, the selection, the one action runner and the
// operations, the preview, the context menu, the keys and the layout, and
// what the action table needs to know of them (the action context).
import { useCallback, useMemo, useRef, useState } from "react";
import type { DriveFile } from "../api/types";
import { useEventStore } from "../lib/eventStore";
import { listProgressStore, listProgressText } from "../stores/listProgress";
import { isDrivePreviewable } from "../tiles";
import type { MenuState } from "./DriveContextMenu";
import type { ActionContext } from "./driveActions";
import { type DriveMode, isWritableFolder } from "./driveModel";
import { useActionRunner } from "./useActionRunner";
import { useDriveFilters } from "./useDriveFilters";
import { useDriveKeys } from "./useDriveKeys";
import { useDriveLayout } from "./useDriveLayout";
import { type CurrentFolderInfo, useDriveListing } from "./useDriveListing";
import { useDriveOps } from "./useDriveOps";
import { useDriveSelection } from "./useDriveSelection";

const NO_ASKING = Object.freeze({ ask: false, dir: "" });

export interface DriveBrowserProps {
  mode?: DriveMode;
  authenticated: boolean;
  /** False until the program has said whether anyone is signed in: nobody is asked to sign in meanwhile. */
  authKnown?: boolean;
  accountEmail?: string | null;
  authBusy: boolean;
  isActive?: boolean;
  onRequireAuth: () => void;
  onTransfersEnqueued: (message?: string) => void;
  /** Where downloads go (Settings); by default into the download folder without asking. */
  downloadFolder?: { ask: boolean; dir: string };
  onCurrentFolderChange?: (folder: CurrentFolderInfo) => void;
}

export function useDriveBrowser(props: DriveBrowserProps) {
  const { mode = "drive", authenticated, accountEmail, isActive = true } = props;
  const [error, setError] = useState<string | null>(null);
  const [localPath, setLocalPath] = useState("");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [previewing, setPreviewing] = useState<DriveFile | null>(null);
  const closePreview = useCallback(() => setPreviewing(null), []);
  const closeError = useCallback(() => setError(null), []);
  const filterInputRef = useRef<HTMLInputElement>(null);
  const layout = useDriveLayout(mode);
  const runner = useActionRunner(setError);
  const listing = useDriveListing({
    mode,
    authenticated,
    accountEmail,
    isActive,
    isBusy: runner.isBusy,
    setError,
    onCurrentFolderChange: props.onCurrentFolderChange,
    // Called from events and effects, after this render has made both.
    onAccountChange: () => {
      filters.setQuick("");
      drive.setShareResult(null);
    },
    onNavigate: () => filters.setQuick(""),
  });
  const filters = useDriveFilters(listing.files);
  const { visible } = filters;
  const { selected, path, currentId } = listing;
  const selection = useDriveSelection(visible, selected, listing.setSelected);
  const progress = useEventStore(listProgressStore);
  const listed = listing.loadingId ? progress.get(listing.loadingId) : null;
  const previewable = useMemo(() => visible.filter((f) => isDrivePreviewable(f)), [visible]);

  const drive = useDriveOps({
    listing,
    visible,
    runner,
    localPath,
    accountEmail,
    authenticated,
    setError,
    openPreview: setPreviewing,
    closePreview,
    onRequireAuth: props.onRequireAuth,
    onTransfersEnqueued: props.onTransfersEnqueued,
    downloadFolder: props.downloadFolder ?? NO_ASKING,
  });

  useDriveKeys({
    enabled: isActive && authenticated,
    filterRef: filterInputRef,
    selected,
    visible,
    reload: listing.navigation.reload,
    preview: setPreviewing,
    toParent: listing.navigation.toParent,
  });

  const current = path[path.length - 1];
  const ctx: ActionContext = {
    busy: runner.busy,
    sharing: runner.sharing,
    inTrash: currentId === "trash",
    inSharedDrives: currentId === "shared-drives",
    writable: isWritableFolder(currentId),
    currentId,
    folderName: current.name,
    hasFiles: listing.files.length > 0,
    plainDownload: layout.splitShown || localPath !== "",
    selected,
    selectedItems: selection.selectedItems,
  };

  return {
    mode,
    isActive,
    error,
    setError,
    closeError,
    setLocalPath,
    menu,
    setMenu,
    previewing,
    setPreviewing,
    closePreview,
    previewable,
    filterInputRef,
    layout,
    runner,
    listing,
    current,
    filters,
    selection,
    loadingText: listProgressText(listed),
    loadedSoFar: listed?.items,
    drive,
    ctx,
  };
}

export type DriveBrowserState = ReturnType<typeof useDriveBrowser>;
