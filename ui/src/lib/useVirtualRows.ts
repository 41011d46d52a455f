// The rows of a long list that are on screen, plus a few on each side, from
// the windowing library: the page holds the same number of rows whether the
// list has 50 items or 50,000. Rows are measured once shown, so a row that
// grows (an error line, a segment map) pushes the next ones down.
import {
  measureElement,
  observeElementRect,
  useVirtualizer,
  type Virtualizer,
} from "@tanstack/react-virtual";
import { type RefObject, useCallback } from "react";

export const OVERSCAN_ROWS = 5;

// A list on a tab that is not shown has no boxes: its scroller measures 0 by 0
// and every row 0 high. Taken as they are, those sizes would empty the list
// and stack its rows on one another, and coming back to the tab would draw
// that for a frame or more before the rows are measured again. The list
// keeps the sizes it had while it was last shown instead.
function shownRect(
  instance: Virtualizer<HTMLElement, Element>,
  cb: (rect: { width: number; height: number }) => void,
) {
  return observeElementRect(instance, (rect) => {
    if (rect.width > 0 || rect.height > 0) cb(rect);
  });
}

function shownSize(
  element: Element,
  entry: ResizeObserverEntry | undefined,
  instance: Virtualizer<HTMLElement, Element>,
) {
  const size = measureElement(element, entry, instance);
  if (size > 0 || !element.isConnected || element.getClientRects().length > 0) return size;
  const index = instance.indexFromElement(element);
  return (
    instance.itemSizeCache.get(instance.options.getItemKey(index)) ??
    instance.options.estimateSize(index)
  );
}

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
  /**
   * Rows placed by the library itself, absolutely (`top`), and the list's
   * height with them: a row measured anew moves the ones below it before
   * the frame is drawn, not a render later. The list gives its box
   * `containerRef` and sets neither the rows' `top` nor its own height.
   */
  placeRows?: boolean;
}) {
  const { scrollRef, count, rowHeight, keyOf, gap = 0, offset = 0, placeRows = false } = options;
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
    directDomUpdates: placeRows,
    directDomUpdatesMode: "position",
    observeElementRect: shownRect,
    measureElement: shownSize,
  });
}
