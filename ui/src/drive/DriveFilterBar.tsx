// The type chips of the split view and the filter row: quick filter, type
// and size, "select all" of the tiles, the view switch and the count.
import { FilterX } from "lucide-react";
import type { RefObject } from "react";
import { ViewToggle } from "../components/ViewToggle";
import {
  type DriveMode,
  SIZE_FILTERS,
  type SizeFilter,
  TYPE_FILTERS,
  type TypeFilter,
} from "./driveModel";
import type { DriveFilters } from "./useDriveFilters";
import "./driveFilterBar.css";

export function TypeChips({ filters }: { filters: DriveFilters }) {
  return (
    <div className="local-roots" aria-label="Lọc nhanh theo loại tệp">
      {TYPE_FILTERS.map((t) => (
        <button
          key={t.value}
          type="button"
          className={filters.type === t.value ? "local-root-chip active" : "local-root-chip"}
          onClick={() => filters.setType(t.value)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}

export function DriveFilterBar(props: {
  mode: DriveMode;
  filters: DriveFilters;
  inputRef: RefObject<HTMLInputElement | null>;
  viewMode: "list" | "grid";
  onViewMode: (mode: "list" | "grid") => void;
  allSelected: boolean;
  onToggleAll: () => void;
  /** While a listing loads the count is of the folder being read, not the old one. */
  loading?: boolean;
  /** The folder could not be listed: it has no count to give. */
  failed?: boolean;
  loadedSoFar?: number;
}) {
  const { mode, filters, viewMode } = props;
  const count = filters.visible.length;
  return (
    <div className="drive-filter-row" aria-label="Bộ lọc bảng Google Drive">
      <input
        ref={props.inputRef}
        type="text"
        className="filter-input"
        placeholder="Lọc nhanh tên / đuôi (.mp4, .zip)..."
        aria-label="Lọc nhanh theo tên hoặc đuôi tệp"
        value={filters.quick}
        onChange={(e) => filters.setQuick(e.target.value)}
      />
      {/* The split view's chips become this list in a narrow pane. */}
      <select
        className={mode === "shared" ? undefined : "drive-type-select"}
        aria-label="Lọc theo loại tệp"
        value={filters.type}
        onChange={(e) => filters.setType(e.target.value as TypeFilter)}
      >
        {TYPE_FILTERS.map((t) => (
          <option key={t.value} value={t.value}>
            {t.value === "all" ? "Tất cả loại tệp" : t.label}
          </option>
        ))}
      </select>
      <select
        aria-label="Lọc theo dung lượng"
        value={filters.size}
        onChange={(e) => filters.setSize(e.target.value as SizeFilter)}
      >
        {SIZE_FILTERS.map((s) => (
          <option key={s.value} value={s.value}>
            {s.label}
          </option>
        ))}
      </select>
      {filters.anyFilter && (
        <button
          type="button"
          className="icon-btn"
          title="Xóa tất cả bộ lọc"
          aria-label="Xóa bộ lọc"
          onClick={filters.clear}
        >
          <FilterX size={15} aria-hidden="true" />
        </button>
      )}
      {viewMode === "grid" && count > 0 && (
        <label className="grid-select-all">
          <input type="checkbox" checked={props.allSelected} onChange={props.onToggleAll} />
          Chọn tất cả
        </label>
      )}
      <ViewToggle mode={viewMode} onChange={props.onViewMode} label="Chế độ hiển thị" />
      <span className="filter-meta">
        {props.loading
          ? `Đang tải: ${(props.loadedSoFar ?? 0).toLocaleString("vi-VN")} mục`
          : props.failed
            ? "Chưa tải được"
            : `${count} mục`}
      </span>
    </div>
  );
}
