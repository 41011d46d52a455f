// The local pane's header (sync, ZIP-and-upload, upload) and its navigation bar: up, the breadcrumb (its last crumb kept in
// view), copy path, another folder, new folder, hidden files and reload.
import {
  Archive,
  ArrowUp,
  Check,
  ChevronRight,
  CloudUpload,
  Copy,
  Eye,
  EyeOff,
  FolderOpen,
  FolderPlus,
  FolderSync,
  HardDrive,
  RefreshCw,
} from "lucide-react";
import { useEffect, useRef } from "react";
import { quoted } from "./localModel";
import "./localToolbar.css";

export function LocalToolbar(props: {
  crumbs: readonly { path: string; label: string }[];
  currentPath: string;
  parentPath: string | null;
  loading: boolean;
  copied: boolean;
  showHidden: boolean;
  onOpen: (path: string) => void;
  onCopyPath: () => void;
  onPickFolder: () => void;
  onNewFolder: () => void;
  onToggleHidden: () => void;
  onReload: () => void;
}) {
  const { crumbs, currentPath, copied, showHidden } = props;
  const crumbsRef = useRef<HTMLDivElement>(null);
  // The breadcrumb keeps its last crumb in view: when the path changes, and
  // when the strip is resized (a strip in a hidden tab has no width to
  // scroll until the tab is shown).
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
  }, [currentPath]);
  return (
    <div className="local-toolbar">
      <button
        type="button"
        className="icon-btn"
        title="Lên thư mục cha"
        aria-label="Lên thư mục cha"
        disabled={props.parentPath === null || props.loading}
        onClick={() => props.parentPath !== null && props.onOpen(props.parentPath)}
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
                onClick={() => props.onOpen(crumb.path)}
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
        aria-label="Sao chép đường dẫn"
        title={copied ? "Đã sao chép đường dẫn" : "Sao chép đường dẫn hiện tại"}
        disabled={!currentPath}
        onClick={props.onCopyPath}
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
        onClick={props.onPickFolder}
      >
        <FolderOpen size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="icon-btn"
        title="Tạo thư mục mới trên máy"
        aria-label="Tạo thư mục mới trên máy"
        disabled={!currentPath}
        onClick={props.onNewFolder}
      >
        <FolderPlus size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="icon-btn"
        title={showHidden ? "Ẩn tệp bắt đầu bằng dấu chấm" : "Hiện tệp ẩn"}
        aria-label={showHidden ? "Ẩn tệp ẩn" : "Hiện tệp ẩn"}
        onClick={props.onToggleHidden}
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
        onClick={props.onReload}
      >
        <RefreshCw size={15} aria-hidden="true" />
      </button>
    </div>
  );
}

export function LocalHeader(props: {
  target: string;
  count: number;
  locked: boolean;
  /** The sync button, shown only when the pane can sync. */
  sync: { syncing: boolean; disabled: boolean; allowed: boolean; run: () => void } | null;
  /** Opens the sync pairs; absent where the pane cannot sync. */
  onPairs?: () => void;
  onZip: () => void;
  onUpload: () => void;
}) {
  const { target, count: n, locked, sync } = props;
  return (
    <div className="pane-header">
      <div className="pane-title">
        <HardDrive size={17} className="pane-title-glyph" aria-hidden="true" />
        <span>Máy tính của tôi</span>
      </div>
      <div className="pane-header-actions">
        {sync && (
          <button
            type="button"
            className="btn btn-sm"
            disabled={sync.disabled}
            title={
              sync.allowed
                ? `Đồng bộ 1 chiều thư mục hiện tại vào ${quoted(target)} (chỉ tải lên tệp mới hoặc đã thay đổi)`
                : "Hãy mở 1 thư mục trong Drive của tôi hoặc Bộ nhớ dùng chung để đồng bộ"
            }
            onClick={sync.run}
          >
            <RefreshCw size={14} aria-hidden="true" className={sync.syncing ? "spin" : undefined} />
            {sync.syncing ? "Đang quét..." : "Đồng bộ"}
          </button>
        )}
        {props.onPairs && (
          <button
            type="button"
            className="btn btn-sm"
            title="Các cặp thư mục máy tính và Drive được nhớ để đồng bộ lại"
            onClick={props.onPairs}
          >
            <FolderSync size={14} aria-hidden="true" />
            Cặp đồng bộ
          </button>
        )}
        <button
          type="button"
          className="btn btn-sm"
          disabled={locked || n === 0}
          title={`Nén ${n} mục thành .zip rồi tải lên ${quoted(target)}`}
          onClick={props.onZip}
        >
          <Archive size={14} aria-hidden="true" />
          Nén và tải lên ({n})
        </button>
        <button
          type="button"
          className="btn btn-sm btn-primary"
          disabled={locked || n === 0}
          title={`Tải ${n} mục lên ${quoted(target)}`}
          onClick={props.onUpload}
        >
          <CloudUpload size={14} aria-hidden="true" />
          Tải lên Drive ({n})
        </button>
      </div>
    </div>
  );
}
