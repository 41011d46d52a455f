// The order of a file list and what a click on one of its column headers does
// to it: the same for the Drive browser and the local pane. Names compare the
// same way there and in the queue.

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

// Made on the first comparison: a collator loads its locale's rules, a cost
// the page's start need not pay.
let nameCollator: Intl.Collator | null = null;

/**
 * Two names in the order a Vietnamese reader expects: "tệp 2" before "tệp 10",
 * letter case and marks ignored.
 */
export function compareNames(a: string, b: string): number {
  nameCollator ??= new Intl.Collator("vi", { numeric: true, sensitivity: "base" });
  return nameCollator.compare(a, b);
}
