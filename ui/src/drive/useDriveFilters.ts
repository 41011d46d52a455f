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

export function useDriveFilters(files: readonly DriveFile[]) {
  const [quick, setQuick] = useState("");
  const [type, setType] = useState<TypeFilter>("all");
  const [size, setSize] = useState<SizeFilter>("all");
  const [sort, setSort] = useState<{ key: SortKey; direction: SortDirection }>({
    key: "name",
    direction: "ascending",
  });
  const visible = useMemo(
    () => visibleFiles(files, { quick, type, size }, sort.key, sort.direction),
    [files, quick, type, size, sort],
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
