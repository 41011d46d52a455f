// The row a key moved the cursor to, brought wholly into sight once it is
// drawn: the windowing library scrolls by estimated row heights and can stop
// short of a far row (the last of 10,000), leaving the selected row out of
// sight, where Delete would act on a file nobody sees. Only after the cursor
// moved: a person who scrolls away from it is left alone.
import { type RefObject, useLayoutEffect, useRef } from "react";

export function useCursorInSight(
  scrollRef: RefObject<HTMLElement | null>,
  cursorIndex: number,
  drawn: unknown,
): void {
  const pending = useRef(-1);
  useLayoutEffect(() => {
    pending.current = cursorIndex;
  }, [cursorIndex]);
  useLayoutEffect(() => {
    const at = pending.current;
    const scroller = scrollRef.current;
    if (at < 0 || !scroller) return;
    const row = scroller.querySelector<HTMLElement>(`[data-index="${at}"]`);
    if (!row) return; // not drawn yet: the next range drawn brings it
    pending.current = -1;
    const view = scroller.getBoundingClientRect();
    const viewTop = view.top + scroller.clientTop;
    // A table's head stays at the top while the rows pass under it.
    const head = scroller.querySelector("thead")?.getBoundingClientRect().bottom ?? viewTop;
    const top = Math.max(viewTop, head);
    const bottom = viewTop + scroller.clientHeight;
    const box = row.getBoundingClientRect();
    if (box.top < top) scroller.scrollTop -= top - box.top;
    else if (box.bottom > bottom) scroller.scrollTop += box.bottom - bottom;
  }, [cursorIndex, drawn, scrollRef]);
}
