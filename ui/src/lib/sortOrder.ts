// The order of a file list and what a click on one of its column headers does
// to it: the same for the Drive browser and the local pane.

export type SortDirection = "ascending" | "descending";

export interface SortOrder<K extends string> {
  key: K;
  direction: SortDirection;
}

/**
 * A click on a sort header: the column already sorted on turns round; another
 * starts in the direction a person looks for first, names from A and sizes
 * and dates from the largest and the newest.
 */
export function nextSort<K extends string>(current: SortOrder<K>, clicked: K): SortOrder<K> {
  if (current.key === clicked)
    return {
      key: clicked,
      direction: current.direction === "ascending" ? "descending" : "ascending",
    };
  return { key: clicked, direction: clicked === "name" ? "ascending" : "descending" };
}
