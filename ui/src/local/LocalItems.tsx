// The local pane's entries as a windowed table, worked with the mouse and
// the keyboard, or as tiles on the shared file card.
import { CloudUpload, File as FileIcon, Folder } from "lucide-react";
import { type Dispatch, type Key, type SetStateAction, useCallback, useRef } from "react";
import type { LocalFileEntry } from "../api/types";
import { FileCard } from "../components/FileCard";
import { FileNameLabel } from "../components/FileName";
import { ListGlyph } from "../components/ListGlyph";
import { SortHeader } from "../components/SortHeader";
import { formatBytes } from "../lib/format";
import { nextSort, type SortOrder } from "../lib/sortOrder";
import { useListKeyboard } from "../lib/useListKeyboard";
import { useCursorInSight } from "../lib/useCursorInSight";
import { useControlsOutOfTabOrder } from "../lib/useOneTabStop";
import { useVirtualTable } from "../lib/useVirtualTable";
import { isLocalPreviewable } from "../tiles/fileTypes";
import { LocalTilePreview } from "../tiles/TilePreview";
import {
  formatModifiedDate,
  type SortKey,
  toggleAllVisible,
  togglePath,
  type ViewMode,
} from "./localModel";
import "./localItems.css";
import "../components/fileList.css";

type Sort = SortOrder<SortKey>;

const ROW_HEIGHT = 40;
const FOLDER_GLYPH = <ListGlyph icon={Folder} size={16} className="local-glyph-folder" />;
const FILE_GLYPH = <ListGlyph icon={FileIcon} size={16} className="local-glyph-file" />;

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
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const keyOf = useCallback((i: number) => visible[i]?.path ?? String(i), [visible]);
  const table = useVirtualTable({
    scrollRef: tableWrapRef,
    bodyRef,
    count: viewMode === "list" && !loading ? visible.length : 0,
    rowHeight: ROW_HEIGHT,
    keyOf,
  });
  const keys = useListKeyboard({
    items: visible,
    keyOf: (e: LocalFileEntry) => e.path,
    selected: selection,
    setSelected: props.onSelection,
    onOpen: (entry) => {
      if (entry.isDir) props.onOpen(entry.path);
      else if (isLocalPreviewable(entry)) props.onPreview(entry);
    },
    scrollToIndex: (i) => table.virtual.scrollToIndex(i),
  });
  const cursorIndex = keys.cursor === null ? -1 : visible.findIndex((e) => e.path === keys.cursor);
  useCursorInSight(tableWrapRef, cursorIndex, table.items);
  // The list is one stop of the Tab key: its rows' controls are reached by its keys.
  useControlsOutOfTabOrder(bodyRef, viewMode === "list");

  const sortBy = (column: SortKey) => props.onSort((s) => nextSort(s, column));

  const entryRow = (entry: LocalFileEntry, index: number, key: Key) => (
    <tr
      key={key}
      data-index={index}
      ref={table.virtual.measureElement}
      className={
        [selection.has(entry.path) ? "selected" : "", keys.cursor === entry.path ? "is-cursor" : ""]
          .filter(Boolean)
          .join(" ") || undefined
      }
      aria-selected={selection.has(entry.path)}
      onClick={(e) => keys.onRowClick(index, e)}
    >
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
          {entry.isDir ? FOLDER_GLYPH : FILE_GLYPH}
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
          aria-label={`Tải ${entry.name} lên Drive`}
          disabled={busy}
          onClick={() => props.onUpload(entry)}
        >
          <ListGlyph icon={CloudUpload} size={15} />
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
            aria-label={`Tải ${entry.name} lên Drive`}
            disabled={busy}
            onClick={() => props.onUpload(entry)}
          >
            <CloudUpload size={13} aria-hidden="true" />
          </button>
        }
      />
    );
  };

  const padding = (height: number) =>
    height > 0 && (
      <tr aria-hidden="true" className="virtual-spacer">
        <td colSpan={4} style={{ height, padding: 0 }} />
      </tr>
    );

  return (
    <>
      {viewMode === "list" ? (
        <div className="pane-table-frame file-list-frame">
          <div
            ref={tableWrapRef}
            className="pane-table-wrap file-list"
            tabIndex={0}
            aria-label="Danh sách tệp trên máy tính"
            onKeyDown={keys.onKeyDown}
          >
            <table className="drive-table local-table" aria-multiselectable="true">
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
                  <SortHeader column="name" label="Tên tệp / Thư mục" sort={sort} onSort={sortBy} />
                  <SortHeader
                    column="size"
                    label="Kích thước"
                    className="local-col-size"
                    sort={sort}
                    onSort={sortBy}
                  />
                  <th className="local-col-action" title="Tải lên Google Drive">
                    <CloudUpload size={13} aria-hidden="true" />
                    <span className="sr-only">Tải lên</span>
                  </th>
                </tr>
              </thead>
              <tbody ref={bodyRef}>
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
                  <>
                    {padding(table.top)}
                    {table.items.map((row) => entryRow(visible[row.index], row.index, row.key))}
                    {padding(table.bottom)}
                  </>
                )}
              </tbody>
            </table>
          </div>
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
