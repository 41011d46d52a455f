// A column header of a file list that sorts it: both panes' tables use it, so
// a header reads and answers a click the same way in each.
import { Triangle } from "lucide-react";
import type { SortOrder } from "../lib/sortOrder";
import "./sortHeader.css";

export function SortHeader<K extends string>(props: {
  column: K;
  label: string;
  className?: string;
  sort: SortOrder<K>;
  onSort: (column: K) => void;
}) {
  const { column, sort } = props;
  const sorted = sort.key === column;
  return (
    <th className={props.className} aria-sort={sorted ? sort.direction : undefined} scope="col">
      <button
        type="button"
        className="sort-btn"
        aria-description="Bấm để sắp xếp"
        onClick={() => props.onSort(column)}
      >
        {props.label}
        <Triangle
          size={9}
          aria-hidden="true"
          className={`sort-icon${sorted ? ` is-${sort.direction}` : " is-idle"}`}
        />
      </button>
    </th>
  );
}
