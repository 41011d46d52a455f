// Whether the Drive table's row buttons float over the end of the name
// instead of filling a column of their own. The style sheet decides (its
// container query for a narrow pane sets --row-actions-float: 1 on the
// table); this follows it as the pane changes size, so the buttons can be
// placed in the name's cell and end exactly where the name's room ends.
import { type RefObject, useLayoutEffect, useState } from "react";

export function useFloatingActions(tableRef: RefObject<HTMLElement | null>): boolean {
  const [floating, setFloating] = useState(false);
  useLayoutEffect(() => {
    const table = tableRef.current;
    if (!table || typeof ResizeObserver === "undefined") return;
    const read = () => {
      // A table on a hidden tab has no box and no container: keep what it had.
      if (table.getClientRects().length === 0) return;
      setFloating(getComputedStyle(table).getPropertyValue("--row-actions-float").trim() === "1");
    };
    read();
    const observer = new ResizeObserver(read);
    observer.observe(table);
    return () => observer.disconnect();
  }, [tableRef]);
  return floating;
}
