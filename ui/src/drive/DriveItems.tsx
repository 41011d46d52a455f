// The Drive browser's files as a windowed table, worked with the mouse and
// the keyboard, or as tiles; the row and card buttons come from the action
// table.
import { File as FileIcon, Folder } from "lucide-react";
import { type MouseEvent, memo, useCallback, useRef } from "react";
import type { DriveFile } from "../api/types";
import { FileCard } from "../components/FileCard";
import { FileName, FileNameLabel } from "../components/FileName";
import { ListGlyph } from "../components/ListGlyph";
import { SortHeader } from "../components/SortHeader";
import { useListKeyboard } from "../lib/useListKeyboard";
import { useControlsOutOfTabOrder } from "../lib/useOneTabStop";
import { useVirtualTable } from "../lib/useVirtualTable";
import { DriveTilePreview, isDrivePreviewable } from "../tiles";
import { ActionButtons } from "./ActionButtons";
import type { ActionContext, DriveOps } from "./driveActions";
import { ListingFailure } from "./ListingFailure";
import { useFloatingActions } from "./useFloatingActions";
import {
  driveSizeText,
  formatDate,
  formatDateTime,
  type SortDirection,
  type SortKey,
} from "./driveModel";
import { folderLocation } from "./folderNames";
import "../components/fileList.css";
import "./driveItems.css";

const ROW_HEIGHT = 41;
const FOLDER_GLYPH = <ListGlyph icon={Folder} size={16} className="drive-folder-glyph" />;
const FILE_GLYPH = <ListGlyph icon={FileIcon} size={16} className="drive-file-glyph" />;

/** Where a row's menu opens: a right-click, or the menu key beside the row. */
export type MenuPoint = Pick<MouseEvent, "clientX" | "clientY" | "preventDefault">;

export interface DriveItemsProps {
  files: readonly DriveFile[];
  /** Search results from all of Drive: each row says which folder it lies in. */
  showLocation?: boolean;
  visible: readonly DriveFile[];
  loading: boolean;
  anyFilter: boolean;
  selected: ReadonlySet<string>;
  allSelected: boolean;
  sort: { key: SortKey; direction: SortDirection };
  ctx: ActionContext;
  ops: DriveOps;
  onToggle: (id: string) => void;
  onSelection: (selected: ReadonlySet<string>) => void;
  onToggleAll: () => void;
  onSort: (key: SortKey) => void;
  onMenu: (e: MenuPoint, item: DriveFile) => void;
  /** What the list says while a listing loads (how far it has read). */
  loadingText?: string;
  /** The open folder's listing failed: the failure stands where its rows would. */
  failed: string | null;
  onRetry: () => void;
}

function ResultLocation({ item }: { item: DriveFile }) {
  const where = folderLocation(item);
  return (
    <span className="drive-result-location">
      {where ? `Trong: ${where}` : "Trong: thư mục khác"}
    </span>
  );
}

interface DriveRowProps {
  item: DriveFile;
  showLocation: boolean;
  index: number;
  selected: boolean;
  cursor: boolean;
  /** The buttons float over the end of the name (a narrow pane): they go into its cell. */
  floating: boolean;
  ctx: ActionContext;
  ops: DriveOps;
  onToggle: (id: string) => void;
  onMenu: (e: MenuPoint, item: DriveFile) => void;
  onRowClick: (index: number, e: MouseEvent) => void;
  measure: (el: HTMLTableRowElement | null) => void;
}

const DriveRow = memo(function DriveRow(p: DriveRowProps) {
  const { item, ops } = p;
  const classes = [p.selected ? "selected" : "", p.cursor ? "is-cursor" : ""].filter(Boolean);
  const actions = (
    <div className="row-actions">
      <ActionButtons surface="row" ctx={p.ctx} ops={ops} item={item} />
    </div>
  );
  return (
    <tr
      className={classes.length > 0 ? classes.join(" ") : undefined}
      data-index={p.index}
      ref={p.measure}
      aria-selected={p.selected}
      onClick={(e) => p.onRowClick(p.index, e)}
      onContextMenu={(e) => p.onMenu(e, item)}
    >
      <td className="col-check">
        <input
          type="checkbox"
          aria-label={`Chọn ${item.name}`}
          checked={p.selected}
          onChange={() => p.onToggle(item.id)}
        />
      </td>
      <td className="col-name">
        <span className="drive-name-cell">
          {item.isFolder ? FOLDER_GLYPH : FILE_GLYPH}
          {item.isFolder ? (
            <button
              type="button"
              className="folder-link"
              title={item.name}
              onClick={() => ops.openFolder(item)}
            >
              {item.name}
            </button>
          ) : isDrivePreviewable(item) ? (
            <button
              type="button"
              className="filename filename-btn"
              title={`Xem trước: ${item.name}`}
              onClick={() => ops.preview(item)}
            >
              <FileName name={item.name} />
            </button>
          ) : (
            <FileNameLabel name={item.name} />
          )}
          {item.shortcutTargetId && <ShortcutBadge />}
        </span>
        {p.showLocation && <ResultLocation item={item} />}
        {p.floating && actions}
      </td>
      <td className="col-size">{driveSizeText(item)}</td>
      <td className="col-date">{formatDateTime(item.modifiedTime)}</td>
      <td className="col-actions">{!p.floating && actions}</td>
    </tr>
  );
});

export function DriveList(props: DriveItemsProps) {
  const { visible, loading, selected, sort, ctx, ops } = props;
  const wrapRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const tableRef = useRef<HTMLTableElement>(null);
  const floating = useFloatingActions(tableRef);
  const keyOf = useCallback((i: number) => visible[i]?.id ?? String(i), [visible]);
  const table = useVirtualTable({
    scrollRef: wrapRef,
    bodyRef,
    count: loading ? 0 : visible.length,
    rowHeight: ROW_HEIGHT,
    keyOf,
  });
  const keys = useListKeyboard({
    items: visible,
    keyOf: (f: DriveFile) => f.id,
    selected,
    setSelected: props.onSelection,
    onOpen: (item) => {
      if (item.isFolder) ops.openFolder(item);
      else if (isDrivePreviewable(item)) ops.preview(item);
    },
    onRename:
      ctx.busy || ctx.inTrash || ctx.inSharedDrives ? undefined : (item) => ops.rename(item),
    onDelete: ctx.busy || ctx.inSharedDrives ? undefined : (items) => ops.askDeletion(items),
    // The menu key opens the row's menu beside the row, as a right-click would.
    onMenu: (item, index) => {
      const row = bodyRef.current?.querySelector(`tr[data-index="${index}"]`);
      const box = row?.querySelector(".col-name")?.getBoundingClientRect();
      if (box)
        props.onMenu({ clientX: box.left + 24, clientY: box.bottom, preventDefault() {} }, item);
    },
    scrollToIndex: (i) => table.virtual.scrollToIndex(i),
  });
  // The list is one stop of the Tab key: its rows' controls are reached by its keys.
  useControlsOutOfTabOrder(bodyRef);

  const padding = (height: number) =>
    height > 0 && (
      <tr aria-hidden="true" className="virtual-spacer">
        <td colSpan={5} style={{ height, padding: 0 }} />
      </tr>
    );

  return (
    <div className="drive-table-frame file-list-frame">
      <div
        className="drive-table-wrap file-list"
        ref={wrapRef}
        tabIndex={0}
        aria-label="Danh sách tệp Google Drive"
        onKeyDown={keys.onKeyDown}
      >
        <table ref={tableRef} className="drive-table" aria-multiselectable="true">
          <caption className="sr-only">Danh sách tệp và thư mục trên Google Drive</caption>
          <thead>
            <tr>
              <th className="col-check" scope="col">
                <input
                  type="checkbox"
                  aria-label="Chọn tất cả"
                  checked={props.allSelected}
                  onChange={props.onToggleAll}
                />
              </th>
              <SortHeader
                column="name"
                label="Tên tệp / Thư mục"
                sort={sort}
                onSort={props.onSort}
              />
              <SortHeader
                column="size"
                label="Kích thước"
                className="col-size"
                sort={sort}
                onSort={props.onSort}
              />
              <SortHeader
                column="modifiedTime"
                label="Cập nhật"
                className="col-date"
                sort={sort}
                onSort={props.onSort}
              />
              <th className="col-actions" scope="col">
                Thao tác
              </th>
            </tr>
          </thead>
          <tbody ref={bodyRef}>
            {loading ? (
              <tr>
                <td colSpan={5} className="drive-table-status">
                  {props.loadingText ?? "Đang tải danh sách từ Google Drive..."}
                </td>
              </tr>
            ) : props.failed ? (
              <tr>
                <td colSpan={5}>
                  <ListingFailure error={props.failed} onRetry={props.onRetry} />
                </td>
              </tr>
            ) : visible.length === 0 ? (
              <tr>
                <td colSpan={5} className="drive-table-status">
                  {props.files.length === 0
                    ? "Thư mục trống."
                    : "Không có mục nào khớp với bộ lọc hiện tại."}
                </td>
              </tr>
            ) : (
              <>
                {padding(table.top)}
                {table.items.map((row) => {
                  const item = visible[row.index];
                  return (
                    <DriveRow
                      key={row.key}
                      item={item}
                      showLocation={props.showLocation === true}
                      index={row.index}
                      selected={selected.has(item.id)}
                      cursor={keys.cursor === item.id}
                      floating={floating}
                      ctx={ctx}
                      ops={ops}
                      onToggle={props.onToggle}
                      onMenu={props.onMenu}
                      onRowClick={keys.onRowClick}
                      measure={table.virtual.measureElement}
                    />
                  );
                })}
                {padding(table.bottom)}
              </>
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}

/** A shortcut is listed as what it points to; this says it is one. */
function ShortcutBadge() {
  return (
    <span className="shortcut-badge" title="Lối tắt tới một mục khác trên Drive">
      Lối tắt
    </span>
  );
}

export function DriveGrid(props: DriveItemsProps) {
  const { visible, loading, selected, ctx, ops } = props;
  const cardFor = (item: DriveFile) => {
    const date = formatDate(item.modifiedTime);
    const canOpen = item.isFolder || isDrivePreviewable(item);
    return (
      <FileCard
        key={item.id}
        name={item.name}
        isFolder={item.isFolder}
        selected={selected.has(item.id)}
        onToggle={() => props.onToggle(item.id)}
        media={<DriveTilePreview file={item} />}
        onMedia={canOpen ? () => (item.isFolder ? ops.openFolder(item) : ops.preview(item)) : null}
        onOpenFolder={() => ops.openFolder(item)}
        meta={`${item.shortcutTargetId ? "Lối tắt • " : ""}${item.isFolder ? "Thư mục" : driveSizeText(item)}${date ? ` • ${date}` : ""}`}
        actions={<ActionButtons surface="card" ctx={ctx} ops={ops} item={item} />}
        onContextMenu={(e) => props.onMenu(e, item)}
      />
    );
  };
  return (
    <div className="drive-grid-wrap">
      {loading ? (
        <div className="drive-empty-state">
          {props.loadingText ?? "Đang tải danh sách từ Google Drive..."}
        </div>
      ) : props.failed ? (
        <ListingFailure error={props.failed} onRetry={props.onRetry} />
      ) : visible.length === 0 ? (
        <div className="drive-empty-state">
          {props.anyFilter
            ? "Không có tệp hoặc thư mục nào khớp bộ lọc hiện tại."
            : "Thư mục này chưa có tệp hoặc thư mục con nào."}
        </div>
      ) : (
        <div className="drive-grid">{visible.map(cardFor)}</div>
      )}
    </div>
  );
}
