// The browser of the user's own disks, on the left of the Drive split view.
// It lists one local folder at a time and hands selected entries to the
// Drive browser (upload, ZIP-and-upload, one-way sync) through callbacks;
// the only commands it sends itself are the local ones.
import {
  Archive,
  ArrowUp,
  Check,
  ChevronRight,
  CloudUpload,
  Copy,
  Eye,
  EyeOff,
  File as FileGlyph,
  Folder,
  FolderOpen,
  FolderPlus,
  HardDrive,
  RefreshCw,
  Triangle,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { LocalFileEntry, LocalListing } from "../api/types";
import { errorText, listen } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { formatBytes, splitExtension } from "../lib/format";
import { readStored, writeStored } from "../lib/storage";
import { useProgressiveList } from "../lib/useProgressiveList";
import { isLocalPreviewable } from "../tiles/fileTypes";
import { LocalTilePreview } from "../tiles/TilePreview";
import { ViewToggle } from "../components/ViewToggle";
import { copyText } from "../lib/clipboard";
import { CreateLocalFolderDialog, ZipDialog } from "./LocalDialogs";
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
  formatModifiedDate,
  isFinishedDownload,
  keepPresent,
  KEY_LOCAL_PATH,
  KEY_LOCAL_VIEW_MODE,
  localPathCrumbs,
  nextSort,
  parseSortValue,
  parseViewMode,
  PROGRESSIVE_ROWS_ABOVE,
  quoted,
  sameListing,
  selectedVisible,
  SORT_OPTIONS,
  type SortDirection,
  type SortKey,
  toggleAllVisible,
  togglePath,
  type ViewMode,
  visibleEntries,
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

function anyDialogOpen(): boolean {
  return typeof document !== "undefined" && document.querySelector("dialog[open]") !== null;
}

function FileName({ name, className }: { name: string; className: string }) {
  const { stem, ext } = splitExtension(name);
  return (
    <span className={className} title={name}>
      <span className="filename-stem">{stem}</span>
      {ext && <span className="filename-ext">{ext}</span>}
    </span>
  );
}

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
  const [viewMode, setViewMode] = useState<ViewMode>(() =>
    parseViewMode(readStored(KEY_LOCAL_VIEW_MODE)),
  );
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
  const lastAutoRefresh = useRef(0);
  const loadingRef = useRef(false);
  const listingRef = useRef<LocalListing | null>(null);
  const currentPathRef = useRef("");
  const showHiddenRef = useRef(false);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const onPathChangeRef = useRef(props.onCurrentPathChange);
  onPathChangeRef.current = props.onCurrentPathChange;
  const crumbsRef = useRef<HTMLDivElement>(null);
  const tableWrapRef = useRef<HTMLDivElement>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const show = useCallback((answer: LocalListing) => {
    listingRef.current = answer;
    currentPathRef.current = answer.currentPath;
    setListing(answer);
    setCurrentPath(answer.currentPath);
    onPathChangeRef.current?.(answer.currentPath);
  }, []);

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

  const autoRefreshLocal = useCallback(
    (force = false) => {
      if (busyRef.current || loadingRef.current) return;
      if (typeof document !== "undefined" && document.hidden) return;
      if (anyDialogOpen()) return;
      const now = Date.now();
      if (!force && now - lastAutoRefresh.current < AUTO_REFRESH_MIN_GAP_MS) return;
      lastAutoRefresh.current = now;
      void loadLocalFolder(currentPathRef.current, undefined, true);
    },
    [loadLocalFolder],
  );

  // Creation: both preferences are read, the view mode is written back and
  // the stored folder (or home) is opened.
  useEffect(() => {
    void loadLocalFolder(readStored(KEY_LOCAL_PATH) ?? "");
  }, [loadLocalFolder]);

  useEffect(() => {
    writeStored(KEY_LOCAL_VIEW_MODE, viewMode);
  }, [viewMode]);

  // While shown: a timer, window focus and the page becoming visible.
  useEffect(() => {
    if (!isActive) return undefined;
    const timer = setInterval(() => autoRefreshLocal(false), AUTO_REFRESH_INTERVAL_MS);
    const onFocus = () => autoRefreshLocal(false);
    const onVisibility = () => {
      if (document.visibilityState === "visible") autoRefreshLocal(false);
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [isActive, autoRefreshLocal]);

  const wasActive = useRef(isActive);
  useEffect(() => {
    const before = wasActive.current;
    wasActive.current = isActive;
    if (!isActive || before) return undefined;
    const timer = setTimeout(() => autoRefreshLocal(false), ACTIVATION_REFRESH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isActive, autoRefreshLocal]);

  // Finished downloads and kept ZIP archives change the open folder; these
  // listeners stay on while the tab is hidden.
  useEffect(() => {
    let downloadTimer: ReturnType<typeof setTimeout> | null = null;
    const stopTransfers = listen("transfer:update", (payload) => {
      if (!isFinishedDownload(payload)) return;
      if (downloadTimer) clearTimeout(downloadTimer);
      downloadTimer = setTimeout(() => {
        downloadTimer = null;
        if (loadingRef.current) return;
        lastAutoRefresh.current = Date.now();
        void loadLocalFolder(currentPathRef.current, undefined, true);
      }, DOWNLOAD_REFRESH_DELAY_MS);
    });
    const stopZip = listen("zip:progress", (payload) => {
      if (zipReloadsFolder(payload, currentPathRef.current))
        void loadLocalFolder(currentPathRef.current);
    });
    return () => {
      stopTransfers();
      stopZip();
      if (downloadTimer) clearTimeout(downloadTimer);
    };
  }, [loadLocalFolder]);

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  // The breadcrumb keeps its last crumb in view: when the path changes, when
  // the tab is shown (a hidden strip has no width to scroll) and when the
  // strip is resized.
  useEffect(() => {
    const strip = crumbsRef.current;
    if (!strip) return undefined;
    strip.scrollLeft = strip.scrollWidth;
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(() => {
      strip.scrollLeft = strip.scrollWidth;
    });
    observer.observe(strip);
    return () => observer.disconnect();
  }, [currentPath, isActive]);

  const visible = useMemo(
    () => visibleEntries(listing?.entries ?? [], filterText, sort.key, sort.direction),
    [listing, filterText, sort],
  );
  const previewable = useMemo(() => visible.filter((e) => isLocalPreviewable(e)), [visible]);
  const n = selection.size;
  const allSelected = allVisibleSelected(selection, visible);
  const crumbs = useMemo(() => localPathCrumbs(currentPath), [currentPath]);
  const progressive = useProgressiveList(
    tableWrapRef,
    visible.length,
    viewMode === "list" && visible.length > PROGRESSIVE_ROWS_ABOVE && !loading,
  );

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

  const sortHeader = (key: SortKey, label: string, className?: string) => (
    <th className={className} aria-sort={sort.key === key ? sort.direction : undefined}>
      <button
        type="button"
        className="sort-btn"
        aria-description="Sortable"
        onClick={() => setSort((s) => nextSort(s, key))}
      >
        {label}
        <Triangle
          size={9}
          aria-hidden="true"
          className={`sort-icon${sort.key === key ? ` is-${sort.direction}` : " is-idle"}`}
        />
      </button>
    </th>
  );

  const uploadTitle = (name: string) => `Upload ${quoted(name)} vào ${quoted(target)}`;
  const emptyText = filterText ? "Không có tệp nào khớp bộ lọc." : "Thư mục này đang trống.";
  const actionsLocked = busy || zipping;

  const entryRow = (entry: LocalFileEntry) => (
    <tr key={entry.path} className={selection.has(entry.path) ? "selected" : undefined}>
      <td className="col-check">
        <input
          type="checkbox"
          aria-label={`Chọn ${entry.name}`}
          checked={selection.has(entry.path)}
          onChange={() => setSelection((s) => togglePath(s, entry.path))}
        />
      </td>
      <td>
        <div className="local-name-cell">
          {entry.isDir ? (
            <Folder size={16} className="local-glyph-folder" aria-hidden="true" />
          ) : (
            <FileGlyph size={16} className="local-glyph-file" aria-hidden="true" />
          )}
          {entry.isDir ? (
            <button
              type="button"
              className="local-dir-btn"
              title={entry.name}
              onClick={() => open(entry.path)}
            >
              {entry.name}
            </button>
          ) : (
            <FileName name={entry.name} className="filename" />
          )}
        </div>
      </td>
      <td className="local-col-size">{entry.isDir ? "—" : formatBytes(entry.size)}</td>
      <td className="local-col-action">
        <button
          type="button"
          className="icon-btn"
          title={uploadTitle(entry.name)}
          aria-label={`Upload ${entry.name} lên Drive`}
          disabled={busy}
          onClick={() => void upload([entry])}
        >
          <CloudUpload size={15} aria-hidden="true" />
        </button>
      </td>
    </tr>
  );

  const entryCard = (entry: LocalFileEntry) => {
    const selected = selection.has(entry.path);
    const canPreview = !entry.isDir && isLocalPreviewable(entry);
    const date = formatModifiedDate(entry.modifiedMs);
    return (
      <div key={entry.path} className={selected ? "drive-card selected" : "drive-card"}>
        <div className="drive-card-top">
          <input
            type="checkbox"
            className="drive-card-check"
            aria-label={`Chọn ${entry.name}`}
            checked={selected}
            onChange={() => setSelection((s) => togglePath(s, entry.path))}
          />
          {entry.isDir || canPreview ? (
            <button
              type="button"
              className="drive-card-media-btn"
              aria-label={entry.isDir ? `Mở thư mục ${entry.name}` : `Xem trước ảnh ${entry.name}`}
              onClick={() => (entry.isDir ? open(entry.path) : setPreviewTarget(entry))}
            >
              <LocalTilePreview entry={entry} />
            </button>
          ) : (
            <div className="drive-card-media-static">
              <LocalTilePreview entry={entry} />
            </div>
          )}
        </div>
        <div className="drive-card-body">
          {entry.isDir ? (
            <button
              type="button"
              className="drive-card-title drive-card-folder-link"
              title={entry.name}
              onClick={() => open(entry.path)}
            >
              <Folder size={14} aria-hidden="true" />
              <span className="filename-stem">{entry.name}</span>
            </button>
          ) : (
            <FileName name={entry.name} className="drive-card-title" />
          )}
          <div className="drive-card-footer">
            <span className="drive-card-meta">
              {entry.isDir ? "Thư mục" : formatBytes(entry.size)}
              {date ? ` • ${date}` : ""}
            </span>
            <button
              type="button"
              className="btn btn-xs"
              title={uploadTitle(entry.name)}
              aria-label={`Upload ${entry.name} lên Drive`}
              disabled={busy}
              onClick={() => void upload([entry])}
            >
              <CloudUpload size={13} aria-hidden="true" />
              Up
            </button>
          </div>
        </div>
      </div>
    );
  };

  const shownRows = visible.slice(progressive.startIndex, progressive.endIndex);

  return (
    <section className="pane-panel" aria-label="Trình duyệt máy tính">
      <div className="pane-header">
        <div className="pane-title">
          <HardDrive size={17} className="pane-title-glyph" aria-hidden="true" />
          <span>Máy tính của tôi</span>
        </div>
        <div className="pane-header-actions">
          {onSyncFolder && (
            <button
              type="button"
              className="btn btn-sm"
              disabled={busy || zipping || syncing || !currentPath || !canSyncToDrive}
              title={
                canSyncToDrive
                  ? `Đồng bộ 1 chiều thư mục hiện tại vào ${quoted(target)} (chỉ upload tệp mới/thay đổi)`
                  : "Hãy mở 1 thư mục trong My Drive hoặc Bộ nhớ dùng chung để đồng bộ"
              }
              onClick={() => void sync()}
            >
              <RefreshCw size={14} aria-hidden="true" className={syncing ? "spin" : undefined} />
              {syncing ? "Đang quét..." : "Đồng bộ"}
            </button>
          )}
          <button
            type="button"
            className="btn btn-sm"
            disabled={actionsLocked || n === 0}
            title={`Nén ${n} mục thành .zip rồi upload vào ${quoted(target)}`}
            onClick={openZipDialog}
          >
            <Archive size={14} aria-hidden="true" />
            Nén & Up ({n})
          </button>
          <button
            type="button"
            className="btn btn-sm btn-primary"
            disabled={actionsLocked || n === 0}
            title={`Upload ${n} mục vào ${quoted(target)}`}
            onClick={() => void upload()}
          >
            <CloudUpload size={14} aria-hidden="true" />
            Upload → Drive ({n})
          </button>
        </div>
      </div>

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

      <div className="local-toolbar">
        <button
          type="button"
          className="icon-btn"
          title="Lên thư mục cha"
          aria-label="Lên thư mục cha"
          disabled={listing?.parentPath == null || loading}
          onClick={() => listing?.parentPath != null && open(listing.parentPath)}
        >
          <ArrowUp size={16} aria-hidden="true" />
        </button>
        <div
          ref={crumbsRef}
          className="local-breadcrumb"
          aria-label="Đường dẫn thư mục máy tính"
          title={currentPath}
        >
          {crumbs.length === 0 ? (
            <span className="local-crumb-empty">...</span>
          ) : (
            crumbs.map((crumb, i) => (
              <span key={crumb.path} className="local-crumb">
                {i > 0 && <ChevronRight size={13} aria-hidden="true" className="local-crumb-sep" />}
                <button
                  type="button"
                  className="local-crumb-btn"
                  aria-current={i === crumbs.length - 1 ? "location" : undefined}
                  onClick={() => open(crumb.path)}
                >
                  {crumb.label}
                </button>
              </span>
            ))
          )}
        </div>
        <button
          type="button"
          className="icon-btn"
          aria-label="Copy đường dẫn"
          title={copied ? "Đã copy đường dẫn" : "Copy đường dẫn hiện tại"}
          disabled={!currentPath}
          onClick={() => void copyPath()}
        >
          {copied ? (
            <Check size={15} className="local-copied" aria-hidden="true" />
          ) : (
            <Copy size={15} aria-hidden="true" />
          )}
        </button>
        <button
          type="button"
          className="icon-btn"
          title="Mở thư mục khác..."
          aria-label="Mở thư mục khác"
          onClick={() => void pickFolder()}
        >
          <FolderOpen size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn"
          title="Tạo thư mục mới trên máy"
          aria-label="Tạo thư mục mới trên máy"
          disabled={!currentPath}
          onClick={() => setCreateOpen(true)}
        >
          <FolderPlus size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn"
          title={showHidden ? "Ẩn tệp bắt đầu bằng dấu chấm" : "Hiện tệp ẩn"}
          aria-label={showHidden ? "Ẩn tệp ẩn" : "Hiện tệp ẩn"}
          onClick={toggleHidden}
        >
          {showHidden ? (
            <Eye size={16} aria-hidden="true" />
          ) : (
            <EyeOff size={16} aria-hidden="true" />
          )}
        </button>
        <button
          type="button"
          className="icon-btn"
          title="Làm mới thư mục máy tính"
          aria-label="Làm mới thư mục máy tính"
          onClick={() => void loadLocalFolder(currentPathRef.current)}
        >
          <RefreshCw size={15} aria-hidden="true" />
        </button>
      </div>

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
          {error}
        </div>
      )}

      {viewMode === "list" ? (
        <div ref={tableWrapRef} className="pane-table-wrap">
          <table className="drive-table local-table">
            <thead>
              <tr>
                <th className="col-check">
                  <input
                    type="checkbox"
                    aria-label="Chọn tất cả tệp máy tính"
                    checked={allSelected}
                    onChange={() => setSelection((s) => toggleAllVisible(s, visible))}
                  />
                </th>
                {sortHeader("name", "Tên tệp / Thư mục")}
                {sortHeader("size", "Kích thước", "local-col-size")}
                <th className="local-col-action" title="Tải lên Google Drive">
                  Up
                </th>
              </tr>
            </thead>
            <tbody>
              {loading ? (
                <tr>
                  <td colSpan={4} className="local-table-note">
                    Đang đọc thư mục...
                  </td>
                </tr>
              ) : visible.length === 0 ? (
                <tr>
                  <td colSpan={4} className="local-table-note">
                    {emptyText}
                  </td>
                </tr>
              ) : (
                shownRows.map(entryRow)
              )}
            </tbody>
          </table>
        </div>
      ) : (
        <div className="drive-grid-wrap">
          {loading ? (
            <div className="empty-state">Đang đọc thư mục...</div>
          ) : visible.length === 0 ? (
            <div className="empty-state">{emptyText}</div>
          ) : (
            <div className="drive-grid">{visible.map(entryCard)}</div>
          )}
        </div>
      )}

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
      <LocalLightbox
        target={previewTarget}
        list={previewable}
        busy={busy}
        onNavigate={setPreviewTarget}
        onUpload={(entry) => void upload([entry])}
        onClose={() => setPreviewTarget(null)}
      />
    </section>
  );
}
