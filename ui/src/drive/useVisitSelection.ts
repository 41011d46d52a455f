// The Drive browser's selection, kept per visit to a place: the path array
// it was made under (every move makes a new one, so coming back to a folder
// is a new visit with nothing selected, and nothing selected in the folder
// being left can be deleted, renamed or downloaded from the new place).
import { type SetStateAction, useCallback, useState } from "react";
import { useLatest } from "../lib/useLatest";
import type { Crumb } from "./driveModel";

/** A value that belongs to one visit to a place (see above). */
export interface OfVisit<T> {
  visit: readonly Crumb[];
  value: T;
}

const NOTHING_SELECTED: Set<string> = new Set();

export function useVisitSelection(path: readonly Crumb[]) {
  const [selection, setSelection] = useState<OfVisit<Set<string>> | null>(null);
  const selected = selection?.visit === path ? selection.value : NOTHING_SELECTED;
  const livePath = useLatest(path);

  /** Selects within the place open now; a place left takes its selection with it. */
  const setSelected = useCallback(
    (next: SetStateAction<Set<string>>) => {
      const visit = livePath.current;
      setSelection((prev) => {
        const base = prev?.visit === visit ? prev.value : NOTHING_SELECTED;
        return { visit, value: typeof next === "function" ? next(base) : next };
      });
    },
    [livePath],
  );
  /** Nothing selected anywhere (another account took over). */
  const forget = useCallback(() => setSelection(null), []);

  return { selected, setSelected, forget };
}
