// The browser of the user's own disks, on the left of the Drive split view.
// It lists one local folder at a time and hands selected entries to the
// Drive browser (upload, ZIP-and-upload, one-way sync) through callbacks;
// the only commands it sends itself are the local ones. This file is layout:
// the listing, the sync and the two dialogs' drafts are hooks of their own.
import { useMemo, useState } from "react";
import type { LocalFileEntry } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { ViewToggle } from "../components/ViewToggle";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { copyText } from "../lib/clipboard";
import { isParentKey } from "../lib/placeKeys";
import type { SortOrder } from "../lib/sortOrder";
import { anyDialogOpen } from "../lib/useAutoRefresh";
import { useStoredState } from "../lib/useStoredState";
import { isLocalPreviewable } from "../tiles/fileTypes";
import { CreateLocalFolderDialog, ZipDialog } from "./LocalDialogs";
import { LocalItems } from "./LocalItems";
import { LocalLightbox } from "./LocalLightbox";
import { LocalHeader, LocalToolbar } from "./LocalToolbar";
import {
  allVisibleSelected,
  filterEntries,
  KEY_LOCAL_VIEW_MODE,
  localPathCrumbs,
  parseSortValue,
  parseViewMode,
  quoted,
  selectedVisible,
  SORT_OPTIONS,
  type SortKey,
  sortEntries,
  toggleAllVisible,
  type ViewMode,
  type ZipRequest,
} from "./localModel";
import { useLocalListing } from "./useLocalListing";
import { useCopiedFlag } from "./useCopiedFlag";
import { SyncPairsDialog } from "./SyncPairsDialog";
import { useLocalSync } from "./useLocalSync";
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
  const [filterText, setFilterText] = useState("");
  const [sort, setSort] = useState<SortOrder<SortKey>>({ key: "name", direction: "ascending" });
  const [viewMode, setViewMode] = useStoredState<ViewMode>(KEY_LOCAL_VIEW_MODE, parseViewMode);
  const [previewTarget, setPreviewTarget] = useState<LocalFileEntry | null>(null);

  const local = useLocalListing({
    isActive,
    busy,
    setError,
    onPathChange: props.onCurrentPathChange,
  });
  const { listing, currentPath, selection, setSelection } = local;

  // Sorted once per listing and order; a typed letter only filters the
  // sorted rows (filtering keeps their order).
  const sorted = useMemo(
    () => sortEntries(listing?.entries ?? [], sort.key, sort.direction),
    [listing, sort],
  );
  const visible = useMemo(() => filterEntries(sorted, filterText), [sorted, filterText]);
  const previewable = useMemo(() => visible.filter((e) => isLocalPreviewable(e)), [visible]);
  const n = selection.size;
  const allSelected = allVisibleSelected(selection, visible);
  const crumbs = useMemo(() => localPathCrumbs(currentPath), [currentPath]);

  const sync = useLocalSync(onSyncFolder, setError);
  const [pairsOpen, setPairsOpen] = useState(false);
  const syncPairs = useSyncPairs(pairsOpen, props.onSyncPairQueued);
  const newFolder = useNewLocalFolder(currentPath, local.reload);
  const zip = useZipDraft({
    busy,
    chosen: () => selectedVisible(selection, visible),
    currentPath,
    onCompressAndUpload: props.onCompressAndUpload,
    setError,
    onSent: local.clearSelection,
  });
  const copied = useCopiedFlag();

  const open = (path: string) => {
    setFilterText("");
    local.open(path);
  };

  const upload = async (entries?: LocalFileEntry[]) => {
    if (busy || zip.zipping) return;
    const fromSelection = !entries;
    const paths = (entries ?? selectedVisible(selection, visible)).map((e) => e.path);
    if (paths.length === 0) return;
    try {
      await props.onUploadPaths(paths);
      if (fromSelection) local.clearSelection();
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

  const uploadTitle = (name: string) => `Tải ${quoted(name)} lên ${quoted(target)}`;
  const emptyText = filterText ? "Không có tệp nào khớp bộ lọc." : "Thư mục này đang trống.";
  const actionsLocked = busy || zip.zipping;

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
        count={n}
        locked={actionsLocked}
        sync={
          onSyncFolder
            ? {
                syncing: sync.syncing,
                disabled: busy || zip.zipping || sync.syncing || !currentPath || !canSyncToDrive,
                allowed: canSyncToDrive,
                run: () => void sync.sync(currentPath),
              }
            : null
        }
        onPairs={onSyncFolder ? () => setPairsOpen(true) : undefined}
        onZip={zip.open}
        onUpload={() => void upload()}
      />

      <div className="local-roots" aria-label="Lối tắt thư mục máy tính">
        {(listing?.roots ?? []).map((root) => (
          <button
            type="button"
            key={root.path}
            className={root.path === currentPath ? "local-root-chip active" : "local-root-chip"}
            title={root.path}
            onClick={() => open(root.path)}
          >
            {root.name}
          </button>
        ))}
      </div>

      <LocalToolbar
        crumbs={crumbs}
        currentPath={currentPath}
        parentPath={listing?.parentPath ?? null}
        loading={local.loading}
        copied={copied.on}
        showHidden={local.showHidden}
        onOpen={open}
        onCopyPath={() => void copyPath()}
        onPickFolder={() => void pickFolder()}
        onNewFolder={newFolder.open}
        onToggleHidden={local.toggleHidden}
        onReload={() => void local.reload()}
      />

      <div className="local-filter-row">
        <input
          type="search"
          className="filter-input"
          placeholder="Lọc nhanh tệp / thư mục trên máy..."
          aria-label="Lọc nhanh tệp trên máy tính"
          value={filterText}
          onChange={(e) => setFilterText(e.target.value)}
        />
        <select
          className="filter-select"
          aria-label="Sắp xếp tệp trên máy tính"
          value={`${sort.key}:${sort.direction}`}
          onChange={(e) => {
            const parsed = parseSortValue(e.target.value);
            if (parsed) setSort(parsed);
          }}
        >
          {SORT_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        {viewMode === "grid" && visible.length > 0 && (
          <label className="grid-select-all">
            <input
              type="checkbox"
              checked={allSelected}
              onChange={() => setSelection((s) => toggleAllVisible(s, visible))}
            />
            Chọn tất cả
          </label>
        )}
        <ViewToggle mode={viewMode} onChange={setViewMode} label="Chế độ hiển thị máy tính" />
        <span className="filter-meta">{visible.length} mục</span>
      </div>

      {error && (
        <div className="error-banner" role="alert" style={{ margin: "0 10px 8px" }}>
          <ErrorMessage error={error} />
        </div>
      )}

      <LocalItems
        viewMode={viewMode}
        visible={visible}
        loading={local.loading}
        emptyText={emptyText}
        selection={selection}
        onSelection={setSelection}
        allSelected={allSelected}
        sort={sort}
        onSort={setSort}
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
      {zip.openedWith !== null && (
        <ZipDialog draft={zip} count={selectedVisible(selection, visible).length} target={target} />
      )}
      {previewTarget && (
        <LocalLightbox
          target={previewTarget}
          list={previewable}
          busy={busy}
          onNavigate={setPreviewTarget}
          onUpload={(entry) => void upload([entry])}
          onClose={() => setPreviewTarget(null)}
        />
      )}
    </section>
  );
}
