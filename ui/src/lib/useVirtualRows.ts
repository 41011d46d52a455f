// The rows of a long list that are on screen, plus a few on each side, from
// the windowing library: the page holds the same number of rows whether the
// list has 50 items or 50,000. Rows are measured once shown, so a row that
// grows (an error line, a segment map) pushes the next ones down.
import { useVirtualizer } from "@tanstack/react-virtual";
import { type RefObject, useCallback } from "react";

export const OVERSCAN_ROWS = 5;

export function useVirtualRows(options: {
  scrollRef: RefObject<HTMLElement | null>;
  count: number;
  rowHeight: number;
  keyOf: (index: number) => string;
  gap?: number;
  /**
   * Pixels between the scroller's top and the list's first row: a table head
   * that stays at the top while the rows scroll under it.
   */
  offset?: number;
}) {
  const { scrollRef, count, rowHeight, keyOf, gap = 0, offset = 0 } = options;
  const getScrollElement = useCallback(() => scrollRef.current, [scrollRef]);
  const estimateSize = useCallback(() => rowHeight, [rowHeight]);
  return useVirtualizer({
    count,
    getScrollElement,
    estimateSize,
    getItemKey: keyOf,
    overscan: OVERSCAN_ROWS,
    gap,
    scrollMargin: offset,
    // A row brought into view by the keyboard stops below the head, not under it.
    scrollPaddingStart: offset,
    useFlushSync: false,
  });
}
