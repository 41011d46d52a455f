// How the local pane shows the open folder: the quick filter, the order and
// the list or grid (kept between starts), and the entries they leave
// visible. Sorted once per listing and order; a typed letter only filters
// the sorted rows (filtering keeps their order).
import { useMemo, useState } from "react";
import type { LocalFileEntry } from "../api/types";
import type { SortOrder } from "../lib/sortOrder";
import { useStoredState } from "../lib/useStoredState";
import { isLocalPreviewable } from "../tiles/fileTypes";
import {
  filterEntries,
  KEY_LOCAL_VIEW_MODE,
  parseViewMode,
  type SortKey,
  sortEntries,
  type ViewMode,
} from "./localModel";

const NO_ENTRIES: LocalFileEntry[] = [];

export function useLocalView(entries: LocalFileEntry[] | undefined) {
  const [filterText, setFilterText] = useState("");
  const [sort, setSort] = useState<SortOrder<SortKey>>({ key: "name", direction: "ascending" });
  const [viewMode, setViewMode] = useStoredState<ViewMode>(KEY_LOCAL_VIEW_MODE, parseViewMode);
  const sorted = useMemo(
    () => sortEntries(entries ?? NO_ENTRIES, sort.key, sort.direction),
    [entries, sort],
  );
  const visible = useMemo(() => filterEntries(sorted, filterText), [sorted, filterText]);
  const previewable = useMemo(() => visible.filter((e) => isLocalPreviewable(e)), [visible]);
  return {
    filterText,
    setFilterText,
    sort,
    setSort,
    viewMode,
    setViewMode,
    visible,
    previewable,
  };
}

export type LocalView = ReturnType<typeof useLocalView>;
