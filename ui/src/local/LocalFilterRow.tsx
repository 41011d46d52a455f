// The local pane's filter row: the quick filter, the order, "select all" in
// the grid, the list/grid toggle and how many entries are shown.
import { ViewToggle } from "../components/ViewToggle";
import { parseSortValue, SORT_OPTIONS } from "./localModel";
import type { LocalView } from "./useLocalView";

export function LocalFilterRow(props: {
  view: LocalView;
  allSelected: boolean;
  onToggleAll: () => void;
}) {
  const { view } = props;
  return (
    <div className="local-filter-row">
      <input
        type="search"
        className="filter-input"
        placeholder="Lọc nhanh tệp / thư mục trên máy..."
        aria-label="Lọc nhanh tệp trên máy tính"
        value={view.filterText}
        onChange={(e) => view.setFilterText(e.target.value)}
      />
      <select
        className="filter-select"
        aria-label="Sắp xếp tệp trên máy tính"
        value={`${view.sort.key}:${view.sort.direction}`}
        onChange={(e) => {
          const parsed = parseSortValue(e.target.value);
          if (parsed) view.setSort(parsed);
        }}
      >
        {SORT_OPTIONS.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      {view.viewMode === "grid" && view.visible.length > 0 && (
        <label className="grid-select-all">
          <input type="checkbox" checked={props.allSelected} onChange={props.onToggleAll} />
          Chọn tất cả
        </label>
      )}
      <ViewToggle
        mode={view.viewMode}
        onChange={view.setViewMode}
        label="Chế độ hiển thị máy tính"
      />
      <span className="filter-meta">{view.visible.length} mục</span>
    </div>
  );
}
