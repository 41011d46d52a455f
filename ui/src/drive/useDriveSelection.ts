// The Drive browser's selection as the rows, cards and "select all" use it:
// the selected items among the visible ones, one toggled, all toggled.
import { type SetStateAction, useMemo } from "react";
import type { DriveFile } from "../api/types";
import { allVisibleSelected, selectedVisible, toggleAllVisible } from "./driveModel";

export function useDriveSelection(
  visible: readonly DriveFile[],
  selected: ReadonlySet<string>,
  setSelected: (next: SetStateAction<Set<string>>) => void,
) {
  const selectedItems = useMemo(() => selectedVisible(visible, selected), [visible, selected]);
  const visibleIds = useMemo(() => visible.map((f) => f.id), [visible]);
  return {
    selectedItems,
    allSelected: allVisibleSelected(selected, visibleIds),
    toggle: (id: string) =>
      setSelected((s) => {
        const next = new Set(s);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    toggleAll: () => setSelected((s) => toggleAllVisible(s, visibleIds)),
    select: (ids: Iterable<string>) => setSelected(new Set(ids)),
  };
}
