// The browser of the user's own disks, on the left of the Drive split view.
// It lists one local folder at a time and hands selected entries to the
// Drive browser (upload, ZIP-and-upload, one-way sync) through callbacks;
// the only commands it sends itself are the local ones.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { LocalFileEntry, LocalListing } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { errorText } from "../ipc/bridge";
import { useFollow } from "../lib/eventStore";
import { openNativeDialog } from "../ipc/shell";
import { readStored, writeStored } from "../lib/storage";
import { useAutoRefresh } from "../lib/useAutoRefresh";
import { useLatest } from "../lib/useLatest";
import { useStoredState } from "../lib/useStoredState";
import { useTransferFinished } from "../stores/transfers";
import { zipStore } from "../stores/zipJobs";
import { isLocalPreviewable } from "../tiles/fileTypes";
import { ViewToggle } from "../components/ViewToggle";
import { copyText } from "../lib/clipboard";
import { CreateLocalFolderDialog, ZipDialog } from "./LocalDialogs";
import { LocalItems } from "./LocalItems";
import { LocalHeader, LocalToolbar } from "./LocalToolbar";
import { LocalLightbox } from "./LocalLightbox";
import {
  ACTIVATION_REFRESH_DELAY_MS,
  allVisibleSelected,
  AUTO_REFRESH_INTERVAL_MS,
  AUTO_REFRESH_MIN_GAP_MS,
  type CompressionLevel,
  COPIED_FLAG_MS,
  defaultArchiveName,
  DOWNLOAD_REFRESH_DELAY_MS,
  keepPresent,
  KEY_LOCAL_PATH,
  KEY_LOCAL_VIEW_MODE,
  localPathCrumbs,
  parseSortValue,
  parseViewMode,
  quoted,
  sameListing,
  selectedVisible,
  SORT_OPTIONS,
  type SortDirection,
  type SortKey,
  toggleAllVisible,
  type ViewMode,
  filterEntries,
  sortEntries,
  type ZipRequest,
  zipReloadsFolder,
} from "./localModel";
import "./local.css";

export interface LocalPaneProps {
  targetDriveFolderName: string;
  busy: boolean;
  isActive?: boolean;
  canSyncToDrive?: boolean;
  onCurrentPathChange?: (path: string) => void;
  onUploadPaths: (paths: string[]) => Promise<void>;
  onSyncFolder?: (path: string) => Promise<void>;
  onCompressAndUpload: (request: ZipRequest) => Promise<void>;
}

const EMPTY_SELECTION: ReadonlySet<string> = new Set();

export function LocalPane(props: LocalPaneProps) {
  const {
    targetDriveFolderName: target,
    busy,
    isActive = true,
    canSyncToDrive = true,
    onSyncFolder,
  } = props;

  const [listing, setListing] = useState<LocalListing | null>(null);
  const [currentPath, setCurrentPath] = useState("");
  const [showHidden, setShowHidden] = useState(false);
  const [filterText, setFilterText] = useState("");
  const [sort, setSort] = useState<{ key: SortKey; direction: SortDirection }>({
    key: "name",
    direction: "ascending",
  });
  const [viewMode, setViewMode] = useStoredState<ViewMode>(KEY_LOCAL_VIEW_MODE, parseViewMode);
  const [selection, setSelection] = useState<ReadonlySet<string>>(EMPTY_SELECTION);
  const [loading, setLoading] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [creating, setCreating] = useState(false);
  const [zipping, setZipping] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const [newFolderName, setNewFolderName] = useState("");
  const [zipOpen, setZipOpen] = useState(false);
  const [archiveName, setArchiveName] = useState("");
  const [compressionLevel, setCompressionLevel] = useState<CompressionLevel>("balanced");
  const [keepLocalCopy, setKeepLocalCopy] = useState(false);
  const [previewTarget, setPreviewTarget] = useState<LocalFileEntry | null>(null);

  // What the timers and event handlers read: always the latest values.
  const requestRef = useRef(0);
  const loadingRef = useRef(false);
  const listingRef = useRef<LocalListing | null>(null);
  const currentPathRef = useRef("");
  const showHiddenRef = useRef(false);
  const busyRef = useLatest(busy);
  const onPathChangeRef = useLatest(props.onCurrentPathChange);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const show = useCallback(
    (answer: LocalListing) => {
      listingRef.current = answer;
      currentPathRef.current = answer.currentPath;
      setListing(answer);
      setCurrentPath(answer.currentPath);
      onPathChangeRef.current?.(answer.currentPath);
    },
    [onPathChangeRef],
  );

  const setLoadingFlag = (on: boolean) => {
    loadingRef.current = on;
    setLoading(on);
  };

  const loadLocalFolder = useCallback(
    async (path: string, hidden?: boolean, silent = false) => {
      const mine = ++requestRef.current;
      if (!silent) {
        setLoadingFlag(true);
        setError(null);
      }
      const showHiddenValue = hidden ?? showHiddenRef.current;
      try {
        const answer = await commandApi.listLocalFiles(path || null, showHiddenValue);
        if (mine !== requestRef.current) return;
        if (silent) {
          if (sameListing(listingRef.current, answer)) return;
          show(answer);
          setSelection((s) => keepPresent(s, answer.entries));
        } else {
          show(answer);
          setSelection(EMPTY_SELECTION);
          writeStored(KEY_LOCAL_PATH, answer.currentPath);
        }
      } catch (failure) {
        if (mine !== requestRef.current || silent) return;
        let shown = false;
        if (path) {
          // A folder that vanished leads back home, without an error and
          // without forgetting the stored folder yet.
          try {
            const home = await commandApi.listLocalFiles(null, showHiddenValue);
            if (mine !== requestRef.current) return;
            show(home);
            setSelection(EMPTY_SELECTION);
            shown = true;
          } catch {
            // the first failure is the one shown
          }
        }
        if (!shown && mine === requestRef.current) setError(errorText(failure));
      } finally {
        if (!silent && mine === requestRef.current) setLoadingFlag(false);
      }
    },
    [show],
  );

  const auto = useAutoRefresh({
    active: isActive,
    intervalMs: AUTO_REFRESH_INTERVAL_MS,
    spacingMs: AUTO_REFRESH_MIN_GAP_MS,
    activateDelayMs: ACTIVATION_REFRESH_DELAY_MS,
    canRefresh: () => !busyRef.current && !loadingRef.current,
    refresh: () => void loadLocalFolder(currentPathRef.current, undefined, true),
  });

  // Creation: the stored folder (or home) is opened.
  useEffect(() => {
    void loadLocalFolder(readStored(KEY_LOCAL_PATH) ?? "");
  }, [loadLocalFolder]);

  // Finished downloads and kept ZIP archives change the open folder; these
  // listeners stay on while the tab is hidden.
  const downloadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useTransferFinished("download", () => {
    if (downloadTimer.current) clearTimeout(downloadTimer.current);
    downloadTimer.current = setTimeout(() => {
      downloadTimer.current = null;
      if (loadingRef.current) return;
      auto.mark();
      void loadLocalFolder(currentPathRef.current, undefined, true);
    }, DOWNLOAD_REFRESH_DELAY_MS);
  });
  useFollow(zipStore, (payload) => {
    if (zipReloadsFolder(payload, currentPathRef.current))
      void loadLocalFolder(currentPathRef.current);
  });
  useEffect(
    () => () => {
      if (downloadTimer.current) clearTimeout(downloadTimer.current);
    },
    [],
  );

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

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

  const open = (path: string) => {
    setFilterText("");
    void loadLocalFolder(path);
  };

  const toggleHidden = () => {
    const next = !showHiddenRef.current;
    showHiddenRef.current = next;
    setShowHidden(next);
    void loadLocalFolder(currentPathRef.current, next);
  };

  const upload = async (entries?: LocalFileEntry[]) => {
    if (busy || zipping) return;
    const fromSelection = !entries;
    const paths = (entries ?? selectedVisible(selection, visible)).map((e) => e.path);
    if (paths.length === 0) return;
    try {
      await props.onUploadPaths(paths);
      if (fromSelection) setSelection(EMPTY_SELECTION);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const openZipDialog = () => {
    if (busy || zipping) return;
    const chosen = selectedVisible(selection, visible);
    if (chosen.length === 0) return;
    setError(null);
    setArchiveName(defaultArchiveName(chosen, currentPath));
    setZipOpen(true);
  };

  const submitZip = async () => {
    const chosen = selectedVisible(selection, visible);
    if (busy || zipping || !archiveName.trim() || chosen.length === 0) return;
    setZipping(true);
    setError(null);
    try {
      await props.onCompressAndUpload({
        paths: chosen.map((e) => e.path),
        archiveName: archiveName.trim(),
        compressionLevel,
        keepLocalCopy,
        ...(currentPath ? { localDir: currentPath } : {}),
      });
      setZipOpen(false);
      setSelection(EMPTY_SELECTION);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setZipping(false);
    }
  };

  const sync = async () => {
    if (!onSyncFolder || !currentPath || syncing) return;
    setSyncing(true);
    setError(null);
    try {
      await onSyncFolder(currentPath);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSyncing(false);
    }
  };

  const copyPath = async () => {
    if (!currentPath) return;
    if (!(await copyText(currentPath))) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopied(false);
    }, COPIED_FLAG_MS);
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

  const createFolder = async () => {
    const name = newFolderName.trim();
    if (creating || !name || !currentPath) return;
    setCreating(true);
    setError(null);
    try {
      await commandApi.createLocalFolder(currentPath, name);
      setNewFolderName("");
      setCreateOpen(false);
      await loadLocalFolder(currentPathRef.current);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setCreating(false);
    }
  };

  const changeView = (mode: ViewMode) => setViewMode(mode);

  const uploadTitle = (name: string) => `Tải ${quoted(name)} lên ${quoted(target)}`;
  const emptyText = filterText ? "Không có tệp nào khớp bộ lọc." : "Thư mục này đang trống.";
  const actionsLocked = busy || zipping;

  return (
    <section className="pane-panel" aria-label="Trình duyệt máy tính">
      <LocalHeader
        target={target}
        count={n}
        locked={actionsLocked}
        sync={
          onSyncFolder
            ? {
                syncing,
                disabled: busy || zipping || syncing || !currentPath || !canSyncToDrive,
                allowed: canSyncToDrive,
                run: () => void sync(),
              }
            : null
        }
        onZip={openZipDialog}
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
        loading={loading}
        copied={copied}
        showHidden={showHidden}
        onOpen={open}
        onCopyPath={() => void copyPath()}
        onPickFolder={() => void pickFolder()}
        onNewFolder={() => setCreateOpen(true)}
        onToggleHidden={toggleHidden}
        onReload={() => void loadLocalFolder(currentPathRef.current)}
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
        <ViewToggle mode={viewMode} onChange={changeView} label="Chế độ hiển thị máy tính" />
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
        loading={loading}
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

      <CreateLocalFolderDialog
        open={createOpen}
        name={newFolderName}
        creating={creating}
        onNameChange={setNewFolderName}
        onSubmit={() => void createFolder()}
        onClose={() => setCreateOpen(false)}
      />
      <ZipDialog
        open={zipOpen}
        count={selectedVisible(selection, visible).length}
        target={target}
        archiveName={archiveName}
        level={compressionLevel}
        keepLocalCopy={keepLocalCopy}
        zipping={zipping}
        onArchiveNameChange={setArchiveName}
        onLevelChange={setCompressionLevel}
        onKeepLocalCopyChange={setKeepLocalCopy}
        onSubmit={() => void submitZip()}
        onClose={() => setZipOpen(false)}
      />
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
