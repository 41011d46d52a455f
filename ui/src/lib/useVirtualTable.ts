// Windowed rows for a <table>: the rows in view are real rows and two
// spacer rows stand for the ones above and below, so the table keeps its
// column widths, its sticky head and its scroll height.
import { type RefObject, useLayoutEffect, useState } from "react";
import { useVirtualRows } from "./useVirtualRows";

export function useVirtualTable(options: {
  scrollRef: RefObject<HTMLElement | null>;
  bodyRef: RefObject<HTMLElement | null>;
  count: number;
  rowHeight: number;
  keyOf: (index: number) => string;
}) {
  const { scrollRef, bodyRef, count } = options;
  // The table's head sits above the first row inside the scroller.
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (body && scrollRef.current) setOffset(body.offsetTop);
  }, [bodyRef, scrollRef, count]);
  const virtual = useVirtualRows({ ...options, offset });
  const items = virtual.getVirtualItems();
  const first = items[0];
  const last = items[items.length - 1];
  const top = first ? first.start - offset : 0;
  const bottom = last ? Math.max(0, virtual.getTotalSize() - (last.end - offset)) : 0;
  return { virtual, items, top, bottom };
}
