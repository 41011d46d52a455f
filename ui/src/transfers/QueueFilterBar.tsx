// The queue's search, direction and order, the quick speed limit and the
// keep-awake switch.
import { Coffee, Gauge, Search } from "lucide-react";
import { useMemo } from "react";
import type { AppSettings } from "../api/types";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import {
  DEFAULT_SORT,
  type DirectionFilter,
  filtersSet,
  type SortKey,
  speedLimitOptions,
} from "./transfersModel";
import "./queueFilterBar.css";

export interface QueueFilterState {
  direction: DirectionFilter;
  search: string;
  sort: SortKey;
}

export interface QueueFilterBarProps {
  filters: QueueFilterState;
  onFilters: (change: (f: QueueFilterState) => QueueFilterState) => void;
  settings: AppSettings;
  settingsLoaded: boolean;
  onSpeed: (raw: string) => void;
  onToggleAwake: () => void;
}

export function QueueFilterBar(props: QueueFilterBarProps) {
  const { filters, onFilters, settings, settingsLoaded } = props;
  const speedOptions = useMemo(
    () => speedLimitOptions(settings.speedLimitMbps),
    [settings.speedLimitMbps],
  );
  const awake = settings.keepAwake !== false;
  // Both change the settings: a read-only token sees them disabled, and why.
  const readOnly = useReadOnlyToken();
  const settingsGate = commandGate(readOnly, "update_settings", undefined, !settingsLoaded);
  const awakeGate = commandGate(
    readOnly,
    "update_settings",
    "Tự động chống ngủ máy khi đang truyền tải",
    !settingsLoaded,
  );
  return (
    <div className="transfer-filter-bar" role="group" aria-label="Bộ lọc tác vụ truyền tải">
      <label className="filter-search">
        <Search size={15} />
        <input
          type="search"
          placeholder="Lọc theo tên tệp hoặc đường dẫn..."
          aria-label="Lọc tác vụ theo tên tệp hoặc đường dẫn"
          value={filters.search}
          onChange={(e) => {
            const search = e.target.value;
            onFilters((f) => ({ ...f, search }));
          }}
        />
      </label>
      <select
        aria-label="Lọc theo chiều truyền"
        value={filters.direction}
        onChange={(e) => {
          const direction = e.target.value as DirectionFilter;
          onFilters((f) => ({ ...f, direction }));
        }}
      >
        <option value="all">Tải lên và tải về</option>
        <option value="upload">Chỉ tải lên</option>
        <option value="download">Chỉ tải về</option>
      </select>
      <select
        aria-label="Sắp xếp tác vụ"
        value={filters.sort}
        onChange={(e) => {
          const sort = e.target.value as SortKey;
          onFilters((f) => ({ ...f, sort }));
        }}
      >
        <option value="queue">Thứ tự hàng đợi</option>
        <option value="newest">Mới nhất</option>
        <option value="size_desc">Dung lượng lớn nhất</option>
        <option value="progress_desc">Tiến độ cao nhất</option>
        <option value="name_asc">Tên A → Z</option>
      </select>
      {filtersSet(filters) && (
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          onClick={() => onFilters(() => ({ direction: "all", search: "", sort: DEFAULT_SORT }))}
        >
          Xóa lọc
        </button>
      )}
      <label className="speed-limit">
        <Gauge size={15} />
        <select
          aria-label="Giới hạn băng thông nhanh"
          value={String(settings.speedLimitMbps)}
          title={settingsGate.title}
          disabled={settingsGate.disabled}
          onChange={(e) => props.onSpeed(e.target.value)}
        >
          {speedOptions.map((o) => (
            <option key={o.value} value={String(o.value)}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        className={awake ? "btn btn-sm btn-awake btn-awake-active" : "btn btn-sm btn-awake"}
        aria-pressed={awake}
        title={awakeGate.title}
        disabled={awakeGate.disabled}
        onClick={props.onToggleAwake}
      >
        <Coffee size={15} />
        Chống ngủ máy
      </button>
    </div>
  );
}
