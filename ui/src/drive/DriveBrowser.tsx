// The view of the signed-in account's Google Drive. The shell keeps one
// instance per tab mounted for the life of the page: "drive" (split with the
// local pane) and "shared" (the four Drive spaces). This file is layout: the
// listing, filters, actions, preview and keys are hooks of their own.
import { Folder } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import type { DriveFile } from "../api/types";
import { GoogleSignInButton } from "../components/GoogleSignInButton";
import { useEventStore } from "../lib/eventStore";
import { nextSort } from "../lib/sortOrder";
import { useStoredState } from "../lib/useStoredState";
import { listProgressStore, listProgressText } from "../stores/listProgress";
import { LocalPane } from "../local";
import { DriveErrorBanner, ShareBanner } from "./DriveBanners";
import { ContextMenu, type MenuState } from "./DriveContextMenu";
import {
  CreateFolderDialog,
  DeleteDialog,
  EmptyTrashDialog,
  MoveDialog,
  PreviewDialog,
  RenameDialog,
  ShareHistoryDialog,
} from "./DriveDialogs";
import { DriveFilterBar, TypeChips } from "./DriveFilterBar";
import { DriveHeader, DriveNavBar } from "./DriveHeader";
import { DriveGrid, type DriveItemsProps, DriveList, type MenuPoint } from "./DriveItems";
import type { ActionContext } from "./driveActions";
import {
  allVisibleSelected,
  type DriveMode,
  isWritableFolder,
  KEY_SPLIT_RATIO,
  listStatusText,
  KEY_SPLIT_VIEW,
  KEY_VIEW_MODE,
  parseSplitRatio,
  parseSplitView,
  parseViewMode,
  selectedVisible,
  splitColumns,
  toggleAllVisible,
} from "./driveModel";
import { useShareHistory } from "../share/shareModel";
import { SplitDivider } from "./SplitDivider";
import { useActionRunner } from "./useActionRunner";
import { useDriveFilters } from "./useDriveFilters";
import { useDriveKeys } from "./useDriveKeys";
import { type CurrentFolderInfo, useDriveListing } from "./useDriveListing";
import { useDriveOps } from "./useDriveOps";
import { isDrivePreviewable } from "../tiles";
import "./drive.css";
import { ShareConfirmDialog } from "../share/ShareConfirmDialog";
import { DownloadAsDialog } from "./DownloadAsDialog";

export type { CurrentFolderInfo };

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

export function DriveBrowser({
  mode = "drive",
  authenticated,
  authKnown = true,
  accountEmail,
  authBusy,
  isActive = true,
  onRequireAuth,
  onTransfersEnqueued,
  downloadFolder = NO_ASKING,
  onCurrentFolderChange,
}: DriveBrowserProps) {
  const [error, setError] = useState<string | null>(null);
  const [localPath, setLocalPath] = useState("");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [resizing, setResizing] = useState(false);
  const [viewMode, setViewMode] = useStoredState(KEY_VIEW_MODE, parseViewMode);
  const [splitView, setSplitView] = useStoredState(KEY_SPLIT_VIEW, parseSplitView, (on) =>
    on ? "1" : "0",
  );
  const [splitRatio, setSplitRatio] = useStoredState(KEY_SPLIT_RATIO, parseSplitRatio);
  const splitRef = useRef<HTMLDivElement>(null);
  const filterInputRef = useRef<HTMLInputElement>(null);
  const history = useShareHistory();

  const runner = useActionRunner(setError);
  const [previewing, setPreviewing] = useState<DriveFile | null>(null);
  const closePreview = useCallback(() => setPreviewing(null), []);
  const listing = useDriveListing({
    mode,
    authenticated,
    accountEmail,
    isActive,
    isBusy: runner.isBusy,
    setError,
    onCurrentFolderChange,
    // Called from events and effects, after this render has made both.
    onAccountChange: () => {
      filters.setQuick("");
      drive.setShareResult(null);
    },
    onNavigate: () => filters.setQuick(""),
  });
  const filters = useDriveFilters(listing.files);
  const { visible } = filters;
  const { selected, setSelected, path, currentId } = listing;
  const progress = useEventStore(listProgressStore);
  const loadingText = listProgressText(listing.loadingId ? progress.get(listing.loadingId) : null);
  const selectedItems = useMemo(() => selectedVisible(visible, selected), [visible, selected]);
  const visibleIds = useMemo(() => visible.map((f) => f.id), [visible]);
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
    onRequireAuth,
    onTransfersEnqueued,
    downloadFolder,
  });
  const { ops, confirm, dialog, setDialog } = drive;

  useDriveKeys({
    enabled: isActive && authenticated,
    filterRef: filterInputRef,
    selected,
    visible,
    reload: listing.navigation.reload,
    preview: setPreviewing,
    toParent: listing.navigation.toParent,
  });

  const closeError = useCallback(() => setError(null), []);
  const closeDialog = useCallback(() => setDialog(null), [setDialog]);

  if (!authenticated && !authKnown) return <div className="drive-empty-state" aria-busy="true" />;
  if (!authenticated) {
    return (
      <div className="drive-empty-state drive-signed-out">
        <Folder size={34} aria-hidden="true" />
        <h2>Bạn chưa đăng nhập Google Drive</h2>
        <p>
          Đăng nhập tài khoản Google của bạn để duyệt thư mục, tải xuống đa luồng và upload trực
          tiếp vào thư mục chỉ định.
        </p>
        <GoogleSignInButton loading={authBusy} onClick={onRequireAuth} />
      </div>
    );
  }

  const current = path[path.length - 1];
  const inTrash = currentId === "trash";
  const inSharedDrives = currentId === "shared-drives";
  const writable = isWritableFolder(currentId);
  const splitShown = mode === "drive" && splitView;
  const allSelected = allVisibleSelected(selected, visibleIds);
  const ctx: ActionContext = {
    busy: runner.busy,
    sharing: runner.sharing,
    inTrash,
    inSharedDrives,
    writable,
    currentId,
    folderName: current.name,
    hasFiles: listing.files.length > 0,
    plainDownload: splitShown || localPath !== "",
    selected,
    selectedItems,
  };
  const openMenu = (e: MenuPoint, item: DriveFile) => {
    if (inSharedDrives) return;
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, item });
  };
  const toggle = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const toggleAll = () => setSelected((s) => toggleAllVisible(s, visibleIds));
  const items: DriveItemsProps = {
    files: listing.files,
    showLocation: listing.searchShown !== null,
    visible,
    loading: listing.loading,
    loadingText,
    failed: listing.failed,
    onRetry: listing.navigation.reload,
    anyFilter: filters.anyFilter,
    selected,
    allSelected,
    sort: filters.sort,
    ctx,
    ops,
    onToggle: toggle,
    onSelection: (s) => setSelected(new Set(s)),
    onToggleAll: toggleAll,
    onSort: (key) => filters.setSort((s) => nextSort(s, key)),
    onMenu: openMenu,
  };

  const layoutClass = [
    "drive-split-layout",
    splitShown ? "is-split" : "is-single",
    resizing ? "is-resizing" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return (
    <div
      ref={splitRef}
      className={layoutClass}
      style={splitShown ? { gridTemplateColumns: splitColumns(splitRatio) } : undefined}
    >
      {splitShown && (
        <LocalPane
          targetDriveFolderName={current.name}
          busy={runner.busy}
          isActive={isActive}
          canSyncToDrive={writable}
          onCurrentPathChange={setLocalPath}
          onUploadPaths={drive.fromLocalPane.uploadPaths}
          onSyncFolder={drive.fromLocalPane.syncFolder}
          syncPairTarget={writable ? { id: currentId, name: current.name } : null}
          onSyncPairQueued={drive.fromLocalPane.syncPairQueued}
          onCompressAndUpload={drive.fromLocalPane.compressAndUpload}
        />
      )}
      {splitShown && (
        <SplitDivider
          ratio={splitRatio}
          boxRef={splitRef}
          onRatio={setSplitRatio}
          onResizing={setResizing}
        />
      )}
      <section
        className="pane-panel drive-pane"
        aria-label={mode === "shared" ? "Quản lý Google Drive" : "Trình duyệt Google Drive"}
      >
        <DriveHeader
          mode={mode}
          activeSpace={path[0].id}
          ctx={ctx}
          ops={ops}
          historyCount={history.length}
          splitView={splitView}
          onOpenSpace={listing.navigation.openSpace}
          onOpenHistory={() => setDialog({ kind: "history" })}
          onToggleSplit={() => setSplitView((v) => !v)}
        />
        {mode === "drive" && <TypeChips filters={filters} />}
        <DriveNavBar
          path={path}
          searchText={listing.searchText}
          ctx={ctx}
          ops={ops}
          onCrumb={listing.navigation.openCrumb}
          onSearchText={listing.navigation.searchText}
          onSearch={listing.navigation.search}
        />
        <DriveFilterBar
          mode={mode}
          filters={filters}
          inputRef={filterInputRef}
          viewMode={viewMode}
          onViewMode={setViewMode}
          allSelected={allSelected}
          onToggleAll={toggleAll}
          loading={listing.loading}
          failed={listing.failed !== null}
          loadedSoFar={listing.loadingId ? progress.get(listing.loadingId)?.items : undefined}
        />
        <div className="sr-only" role="status" aria-live="polite">
          {listStatusText(visible.length, filters.sort)}
        </div>
        {error !== null && <DriveErrorBanner error={error} onClose={closeError} />}
        {drive.shareResult && (
          <ShareBanner
            result={drive.shareResult}
            onCopy={() => void drive.copyShareResult()}
            onClose={() => drive.setShareResult(null)}
          />
        )}
        {viewMode === "list" ? <DriveList {...items} /> : <DriveGrid {...items} />}
      </section>
      {menu && <ContextMenu menu={menu} ctx={ctx} ops={ops} onClose={() => setMenu(null)} />}
      {dialog?.kind === "create" && (
        <CreateFolderDialog
          busy={runner.busy}
          error={drive.dialogError}
          onSubmit={(name) => void confirm.createFolder(name)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "rename" && (
        <RenameDialog
          target={dialog.target}
          busy={runner.busy}
          error={drive.dialogError}
          onSubmit={(text) => confirm.rename(dialog.target, text)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "move" && (
        <MoveDialog
          items={dialog.items}
          busy={runner.busy}
          onError={setError}
          onSubmit={(target) => confirm.move(dialog.items, target)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "empty-trash" && (
        <EmptyTrashDialog
          busy={runner.busy}
          onConfirm={() => void confirm.emptyTrash()}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "delete" && (
        <DeleteDialog
          items={dialog.items}
          permanent={dialog.permanent}
          removeShared={path[0].id === "shared-with-me"}
          busy={runner.busy}
          onPermanentChange={(permanent) => setDialog({ ...dialog, permanent })}
          onConfirm={() => confirm.deletion(dialog.items, dialog.permanent)}
          onClose={closeDialog}
        />
      )}
      {previewing && (
        <PreviewDialog
          target={previewing}
          list={previewable}
          busy={runner.busy}
          onNavigate={setPreviewing}
          onDelete={(item) => ops.askDeletion([item])}
          onDownload={(item) => ops.download([item])}
          onClose={closePreview}
        />
      )}
      {dialog?.kind === "share" && (
        <ShareConfirmDialog
          names={dialog.names}
          role={dialog.role}
          busy={runner.busy || runner.sharing}
          onConfirm={() => confirm.share(dialog.ids, dialog.role)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "download-as" && (
        <DownloadAsDialog
          item={dialog.item}
          onConfirm={(format) => {
            closeDialog();
            ops.download([dialog.item], format);
          }}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "history" && (
        <ShareHistoryDialog
          history={history}
          busy={runner.busy}
          onCopy={(entry) => void drive.copyHistoryEntry(entry)}
          onRevoke={(entry) => ops.revoke([{ id: entry.fileId, name: entry.name }])}
          onClear={drive.clearHistory}
          onClose={closeDialog}
        />
      )}
    </div>
  );
}
