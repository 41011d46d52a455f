// The local pane's entries as a table (rendered progressively when long) or
// as tiles on the shared file card.
import { CloudUpload, File as FileGlyph, Folder, Triangle } from "lucide-react";
import { type Dispatch, type SetStateAction, useRef } from "react";
import type { LocalFileEntry } from "../api/types";
import { FileCard } from "../components/FileCard";
import { FileNameLabel } from "../components/FileName";
import { formatBytes } from "../lib/format";
import { useProgressiveList } from "../lib/useProgressiveList";
import { isLocalPreviewable } from "../tiles/fileTypes";
import { LocalTilePreview } from "../tiles/TilePreview";
import {
  formatModifiedDate,
  nextSort,
  PROGRESSIVE_ROWS_ABOVE,
  type SortDirection,
  type SortKey,
  toggleAllVisible,
  togglePath,
  type ViewMode,
} from "./localModel";

type Sort = { key: SortKey; direction: SortDirection };

export function LocalItems(props: {
  viewMode: ViewMode;
  visible: LocalFileEntry[];
  loading: boolean;
  emptyText: string;
  selection: ReadonlySet<string>;
  onSelection: Dispatch<SetStateAction<ReadonlySet<string>>>;
  allSelected: boolean;
  sort: Sort;
  onSort: Dispatch<SetStateAction<Sort>>;
  busy: boolean;
  uploadTitle: (name: string) => string;
  onOpen: (path: string) => void;
  onPreview: (entry: LocalFileEntry) => void;
  onUpload: (entry: LocalFileEntry) => void;
}) {
  const { viewMode, visible, loading, selection, allSelected, sort, busy } = props;
  const tableWrapRef = useRef<HTMLDivElement>(null);
  const progressive = useProgressiveList(
    tableWrapRef,
    visible.length,
    viewMode === "list" && visible.length > PROGRESSIVE_ROWS_ABOVE && !loading,
  );

  const sortHeader = (key: SortKey, label: string, className?: string) => (
    <th className={className} aria-sort={sort.key === key ? sort.direction : undefined}>
      <button
        type="button"
        className="sort-btn"
        aria-description="Sortable"
        onClick={() => props.onSort((s) => nextSort(s, key))}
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

  const entryRow = (entry: LocalFileEntry) => (
    <tr key={entry.path} className={selection.has(entry.path) ? "selected" : undefined}>
      <td className="col-check">
        <input
          type="checkbox"
          aria-label={`Chọn ${entry.name}`}
          checked={selection.has(entry.path)}
          onChange={() => props.onSelection((s) => togglePath(s, entry.path))}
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
              onClick={() => props.onOpen(entry.path)}
            >
              {entry.name}
            </button>
          ) : (
            <FileNameLabel name={entry.name} />
          )}
        </div>
      </td>
      <td className="local-col-size">{entry.isDir ? "—" : formatBytes(entry.size)}</td>
      <td className="local-col-action">
        <button
          type="button"
          className="icon-btn"
          title={props.uploadTitle(entry.name)}
          aria-label={`Upload ${entry.name} lên Drive`}
          disabled={busy}
          onClick={() => props.onUpload(entry)}
        >
          <CloudUpload size={15} aria-hidden="true" />
        </button>
      </td>
    </tr>
  );

  const entryCard = (entry: LocalFileEntry) => {
    const date = formatModifiedDate(entry.modifiedMs);
    const canPreview = !entry.isDir && isLocalPreviewable(entry);
    return (
      <FileCard
        key={entry.path}
        name={entry.name}
        isFolder={entry.isDir}
        selected={selection.has(entry.path)}
        onToggle={() => props.onSelection((s) => togglePath(s, entry.path))}
        media={<LocalTilePreview entry={entry} />}
        onMedia={
          entry.isDir
            ? () => props.onOpen(entry.path)
            : canPreview
              ? () => props.onPreview(entry)
              : null
        }
        onOpenFolder={() => props.onOpen(entry.path)}
        meta={`${entry.isDir ? "Thư mục" : formatBytes(entry.size)}${date ? ` • ${date}` : ""}`}
        actions={
          <button
            type="button"
            className="btn btn-xs"
            title={props.uploadTitle(entry.name)}
            aria-label={`Upload ${entry.name} lên Drive`}
            disabled={busy}
            onClick={() => props.onUpload(entry)}
          >
            <CloudUpload size={13} aria-hidden="true" />
            Up
          </button>
        }
      />
    );
  };

  const shownRows = visible.slice(progressive.startIndex, progressive.endIndex);

  return (
    <>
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
                    onChange={() => props.onSelection((s) => toggleAllVisible(s, visible))}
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
                    {props.emptyText}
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
            <div className="empty-state">{props.emptyText}</div>
          ) : (
            <div className="drive-grid">{visible.map(entryCard)}</div>
          )}
        </div>
      )}
    </>
  );
}
