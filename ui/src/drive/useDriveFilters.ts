// The quick filter, type and size filters and the sort of the Drive browser,
// and the files they leave visible.
import { useMemo, useState } from "react";
import type { DriveFile } from "../api/types";
import {
  filtersActive,
  type SizeFilter,
  type SortDirection,
  type SortKey,
  type TypeFilter,
  visibleFiles,
} from "./driveModel";

class LastSorted {
  private rows: readonly DriveFile[] = [];
  private sort: { key: SortKey; direction: SortDirection } | null = null;

  hint(sort: { key: SortKey; direction: SortDirection }): readonly DriveFile[] | undefined {
    const same = this.sort?.key === sort.key && this.sort.direction === sort.direction;
    return same ? this.rows : undefined;
  }

  keep(sort: { key: SortKey; direction: SortDirection }, rows: DriveFile[]): DriveFile[] {
    this.sort = sort;
    this.rows = rows;
    return rows;
  }
}

export function useDriveFilters(files: readonly DriveFile[]) {
  const [quick, setQuick] = useState("");
  const [type, setType] = useState<TypeFilter>("all");
  const [size, setSize] = useState<SizeFilter>("all");
  const [sort, setSort] = useState<{ key: SortKey; direction: SortDirection }>({
    key: "name",
    direction: "ascending",
  });
  // The last rows shown and their sort: the next sort by the same key
  // starts from their order (a refresh that mends a few rows of a long folder).
  const [lastSorted] = useState(() => new LastSorted());
  const visible = useMemo(
    () =>
      lastSorted.keep(
        sort,
        visibleFiles(files, { quick, type, size }, sort.key, sort.direction, lastSorted.hint(sort)),
      ),
    [lastSorted, files, quick, type, size, sort],
  );
  return {
    quick,
    setQuick,
    type,
    setType,
    size,
    setSize,
    sort,
    setSort,
    visible,
    anyFilter: filtersActive({ quick, type, size }),
    clear: () => {
      setQuick("");
      setType("all");
      setSize("all");
    },
  };
}

export type DriveFilters = ReturnType<typeof useDriveFilters>;
