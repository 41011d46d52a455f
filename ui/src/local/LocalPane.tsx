// The browser of the user's own disks, on the left of the Drive split view.
// It lists one local folder at a time and hands selected entries to the
// Drive browser (upload, ZIP-and-upload, one-way sync) through callbacks;
// the only commands it sends itself are the local ones. This file is layout:
// the listing, the view, the actions, the sync and the two dialogs' drafts
// are hooks of their own.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { LocalFileEntry } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { isParentKey } from "../lib/placeKeys";
import { anyDialogOpen } from "../lib/useAutoRefresh";
import { pairsDialogRequest } from "../stores/syncPairs";
import { CreateLocalFolderDialog, ZipDialog } from "./LocalDialogs";
import { LocalFilterRow } from "./LocalFilterRow";
import { LocalItems } from "./LocalItems";
import { LocalLightbox } from "./LocalLightbox";
import { LocalRoots } from "./LocalRoots";
import { LocalHeader, LocalToolbar } from "./LocalToolbar";
import {
  allVisibleSelected,
  localPathCrumbs,
  quoted,
  selectedVisible,
  toggleAllVisible,
  type ZipRequest,
} from "./localModel";
import { SyncPairsDialog } from "./SyncPairsDialog";
import { useLocalActions } from "./useLocalActions";
import { useLocalListing } from "./useLocalListing";
import { useLocalSync } from "./useLocalSync";
import { useLocalView } from "./useLocalView";
import { useNewLocalFolder } from "./useNewLocalFolder";
import { useSyncPairs } from "./useSyncPairs";
import { useZipDraft } from "./useZipDraft";
import "./local.css";

export interface LocalPaneProps {
  targetDriveFolderName: string;
  busy: boolean;
  isActive?: boolean;
  canSyncToDrive?: boolean;
  onCurrentPathChange?: (path: string) => void;
  onUploadPaths: (paths: string[]) => Promise<void>;
  onSyncFolder?: (path: string) => Promise<void>;
  /** The Drive folder open beside the pane, when a sync pair may go into it. */
  syncPairTarget?: { id: string; name: string } | null;
  /** A pair's run queued uploads. */
  onSyncPairQueued?: () => void;
  onCompressAndUpload: (request: ZipRequest) => Promise<void>;
}

export function LocalPane(props: LocalPaneProps) {
  const {
    targetDriveFolderName: target,
    busy,
    isActive = true,
    canSyncToDrive = true,
    onSyncFolder,
  } = props;

  const [error, setError] = useState<string | null>(null);
  const [previewTarget, setPreviewTarget] = useState<LocalFileEntry | null>(null);

  const local = useLocalListing({
    isActive,
    busy,
    setError,
    onPathChange: props.onCurrentPathChange,
  });
  const { listing, currentPath, selection, setSelection } = local;
  const view = useLocalView(listing?.entries);
  const { visible } = view;
  const allSelected = allVisibleSelected(selection, visible);
  const crumbs = useMemo(() => localPathCrumbs(currentPath), [currentPath]);
  const chosen = () => selectedVisible(selection, visible);

  const sync = useLocalSync(onSyncFolder, setError);
  const [pairsOpen, setPairsOpen] = useState(false);
  const syncPairs = useSyncPairs(pairsOpen, props.onSyncPairQueued);
  // Asked for from another screen: the pane on show opens the dialog.
  const pairsWanted = useSyncExternalStore(pairsDialogRequest.subscribe, pairsDialogRequest.get);
  useEffect(() => {
    if (pairsWanted && isActive && pairsDialogRequest.take()) setPairsOpen(true);
  }, [pairsWanted, isActive]);
  const newFolder = useNewLocalFolder(currentPath, local.reload);
  const zip = useZipDraft({
    busy,
    chosen,
    currentPath,
    onCompressAndUpload: props.onCompressAndUpload,
    setError,
    onSent: local.clearSelection,
  });
  const actionsLocked = busy || zip.zipping;
  const actions = useLocalActions({
    locked: actionsLocked,
    currentPath,
    chosen,
    openPath: local.open,
    clearFilter: () => view.setFilterText(""),
    clearSelection: local.clearSelection,
    onUploadPaths: props.onUploadPaths,
    setError,
  });
  const { open, upload } = actions;

  const uploadTitle = (name: string) => `Tải ${quoted(name)} lên ${quoted(target)}`;
  const emptyText = view.filterText ? "Không có tệp nào khớp bộ lọc." : "Thư mục này đang trống.";

  return (
    <section
      className="pane-panel"
      aria-label="Trình duyệt máy tính"
      data-pane="local"
      onKeyDown={(e) => {
        const parent = listing?.parentPath ?? null;
        if (parent === null || anyDialogOpen() || !isParentKey(e.nativeEvent)) return;
        e.preventDefault();
        open(parent);
      }}
    >
      <LocalHeader
        target={target}
        count={selection.size}
        locked={actionsLocked}
        sync={
          onSyncFolder
            ? {
                syncing: sync.syncing,
                disabled: actionsLocked || sync.syncing || !currentPath || !canSyncToDrive,
                allowed: canSyncToDrive,
                run: () => void sync.sync(currentPath),
              }
            : null
        }
        onPairs={onSyncFolder ? () => setPairsOpen(true) : undefined}
        onZip={zip.open}
        onUpload={() => void upload()}
      />

      <LocalRoots roots={listing?.roots} currentPath={currentPath} onOpen={open} />

      <LocalToolbar
        crumbs={crumbs}
        currentPath={currentPath}
        parentPath={listing?.parentPath ?? null}
        loading={local.loading}
        copied={actions.copied}
        showHidden={local.showHidden}
        onOpen={open}
        onCopyPath={() => void actions.copyPath()}
        onPickFolder={() => void actions.pickFolder()}
        onNewFolder={newFolder.open}
        onToggleHidden={local.toggleHidden}
        onReload={() => void local.reload()}
      />

      <LocalFilterRow
        view={view}
        allSelected={allSelected}
        onToggleAll={() => setSelection((s) => toggleAllVisible(s, visible))}
      />

      {error && (
        <div className="error-banner" role="alert" style={{ margin: "0 10px 8px" }}>
          <ErrorMessage error={error} />
        </div>
      )}

      <LocalItems
        viewMode={view.viewMode}
        visible={visible}
        loading={local.loading}
        emptyText={emptyText}
        selection={selection}
        onSelection={setSelection}
        allSelected={allSelected}
        sort={view.sort}
        onSort={view.setSort}
        busy={busy}
        uploadTitle={uploadTitle}
        onOpen={open}
        onPreview={setPreviewTarget}
        onUpload={(entry) => void upload([entry])}
      />

      {newFolder.isOpen && (
        <CreateLocalFolderDialog
          creating={newFolder.creating}
          error={newFolder.error}
          onSubmit={(name) => void newFolder.create(name)}
          onClose={newFolder.close}
        />
      )}
      {pairsOpen && (
        <SyncPairsDialog
          pairs={syncPairs}
          localDir={currentPath}
          driveFolder={canSyncToDrive ? (props.syncPairTarget ?? null) : null}
          onClose={() => setPairsOpen(false)}
        />
      )}
      {zip.openedWith !== null && <ZipDialog draft={zip} count={chosen().length} target={target} />}
      {previewTarget && (
        <LocalLightbox
          target={previewTarget}
          list={view.previewable}
          busy={busy}
          onNavigate={setPreviewTarget}
          onUpload={(entry) => void upload([entry])}
          onClose={() => setPreviewTarget(null)}
        />
      )}
    </section>
  );
}
