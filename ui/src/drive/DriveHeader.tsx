// The Drive browser's header (the spaces or the title, the selection's
// actions, the share history and the split switch) and its navigation bar
// (breadcrumb, search across Drive, the folder's actions).
import { ChevronRight, Cloud, Columns2, History, Search } from "lucide-react";
import type { FormEvent } from "react";
import { ActionButtons } from "./ActionButtons";
import type { ActionContext, DriveOps } from "./driveActions";
import { type Crumb, driveSpaces, type DriveMode } from "./driveModel";
import "./driveHeader.css";

export function DriveHeader(props: {
  mode: DriveMode;
  activeSpace: string;
  ctx: ActionContext;
  ops: DriveOps;
  historyCount: number;
  splitView: boolean;
  onOpenSpace: (space: Crumb) => void;
  onOpenHistory: () => void;
  onToggleSplit: () => void;
}) {
  const { mode, activeSpace, splitView } = props;
  // The view's own buttons (history, split) sit on the title's row; the
  // selection's actions take the row below, so a narrow pane keeps its
  // header to two rows and its list the height.
  return (
    <div className="pane-header">
      <div className="drive-header-top">
        {mode === "shared" ? (
          <div className="drive-space-segmented" role="group" aria-label="Không gian Google Drive">
            {driveSpaces.map((space) => (
              <button
                key={space.id}
                type="button"
                className={space.id === activeSpace ? "drive-space-btn active" : "drive-space-btn"}
                aria-pressed={space.id === activeSpace}
                onClick={() => props.onOpenSpace(space)}
              >
                {space.name}
              </button>
            ))}
          </div>
        ) : (
          <div className="pane-title">
            <Cloud size={17} aria-hidden="true" />
            <span>Google Drive</span>
          </div>
        )}
        <div className="drive-view-buttons">
          <button
            type="button"
            className="icon-btn"
            title={`Lịch sử link đã chia sẻ (${props.historyCount})`}
            aria-label="Lịch sử link đã chia sẻ"
            onClick={props.onOpenHistory}
          >
            <History size={16} aria-hidden="true" />
          </button>
          {mode === "drive" && (
            <button
              type="button"
              className={splitView ? "icon-btn btn-split-active" : "icon-btn"}
              aria-pressed={splitView}
              title={
                splitView
                  ? "Ẩn khung Máy tính (xem riêng Google Drive)"
                  : "Bật chế độ chia đôi: Máy tính ⇄ Google Drive"
              }
              aria-label={splitView ? "Ẩn khung Máy tính" : "Bật chế độ chia đôi Máy tính"}
              onClick={props.onToggleSplit}
            >
              <Columns2 size={16} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
      <div className="pane-header-actions">
        <ActionButtons surface="toolbar" ctx={props.ctx} ops={props.ops} />
      </div>
    </div>
  );
}

export function DriveNavBar(props: {
  path: readonly Crumb[];
  searchText: string;
  ctx: ActionContext;
  ops: DriveOps;
  onCrumb: (index: number) => void;
  onSearchText: (text: string) => void;
  onSearch: () => void;
}) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    props.onSearch();
  };
  return (
    <div className="drive-nav-bar">
      <nav className="breadcrumb" aria-label="Đường dẫn thư mục">
        {props.path.map((c, i) => (
          <span key={`${c.id}-${i}`} className="breadcrumb-step">
            {i > 0 && <ChevronRight size={14} aria-hidden="true" className="breadcrumb-sep" />}
            <button
              type="button"
              className="breadcrumb-btn"
              title={c.name}
              onClick={() => props.onCrumb(i)}
            >
              {c.name}
            </button>
          </span>
        ))}
      </nav>
      <form className="drive-search-form" onSubmit={submit}>
        <input
          type="search"
          className="search-input"
          placeholder="Tìm trên Drive..."
          aria-label="Tìm tệp trên toàn Google Drive"
          value={props.searchText}
          onChange={(e) => props.onSearchText(e.target.value)}
        />
        <button type="submit" className="icon-btn" title="Tìm trên toàn Drive" aria-label="Tìm">
          <Search size={15} aria-hidden="true" />
        </button>
      </form>
      <div className="drive-nav-actions">
        <ActionButtons surface="nav" ctx={props.ctx} ops={props.ops} />
      </div>
    </div>
  );
}
