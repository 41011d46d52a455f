// A list that is one stop of the Tab key, however many rows it holds: the
// controls inside its rows leave the Tab order (the list's keys reach
// them), as rows come and go with scrolling.
import { type RefObject, useLayoutEffect } from "react";

const FOCUSABLE = "button, input, select, textarea, summary, a[href], [tabindex]";

function leave(el: HTMLElement) {
  if (el.tabIndex !== -1) el.tabIndex = -1;
}

function leaveTabOrder(root: Element) {
  for (const el of root.querySelectorAll<HTMLElement>(FOCUSABLE)) leave(el);
}

// Only what came in is looked at: a scroll of a long list adds a few rows a
// frame, and the whole list holds hundreds of controls.
function leaveTabOrderAdded(records: MutationRecord[]) {
  for (const record of records)
    for (const node of record.addedNodes) {
      if (!(node instanceof HTMLElement)) continue;
      if (node.matches(FOCUSABLE)) leave(node);
      leaveTabOrder(node);
    }
}

/** Takes every control under `ref` out of the Tab order, now and as rows are added. */
export function useControlsOutOfTabOrder(ref: RefObject<HTMLElement | null>, active = true) {
  useLayoutEffect(() => {
    const root = ref.current;
    if (!root || !active) return undefined;
    leaveTabOrder(root);
    const observer = new MutationObserver(leaveTabOrderAdded);
    observer.observe(root, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [ref, active]);
}
