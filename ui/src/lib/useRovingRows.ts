// A list of rows with buttons, worked as one stop of the Tab key: Tab enters
// the list at the control last used (the first row's first control at
// first), the arrows, Home and End move among the rows' controls, and Tab
// leaves. The list itself is the stop while the focus is outside it, and
// steps out of the order while inside, so Shift+Tab leaves it too.
import { type FocusEvent, type KeyboardEvent, type RefObject, useRef, useState } from "react";
import { rovingMove } from "./rovingFocus";
import { useControlsOutOfTabOrder } from "./useOneTabStop";

const CONTROLS = "button, summary, a[href], input, select";

function controlsOf(row: Element): HTMLElement[] {
  return [...row.querySelectorAll<HTMLElement>(CONTROLS)].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0,
  );
}

export function useRovingRows(
  ref: RefObject<HTMLElement | null>,
  rowSelector: string,
  active: boolean,
) {
  useControlsOutOfTabOrder(ref, active);
  const [inside, setInside] = useState(false);
  const last = useRef<HTMLElement | null>(null);

  const onFocus = (e: FocusEvent<HTMLElement>) => {
    const root = ref.current;
    if (!root || !active) return;
    setInside(true);
    if (e.target !== root) {
      last.current = e.target;
      return;
    }
    const remembered = last.current;
    const usable =
      remembered !== null &&
      root.contains(remembered) &&
      !(remembered as HTMLButtonElement).disabled;
    const first = root.querySelector(rowSelector);
    (usable ? remembered : first ? controlsOf(first)[0] : undefined)?.focus();
  };
  const onBlur = (e: FocusEvent<HTMLElement>) => {
    const to = e.relatedTarget;
    if (!(to instanceof Node) || !ref.current?.contains(to)) setInside(false);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    const root = ref.current;
    if (!root || !active || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if (!(e.target instanceof HTMLElement)) return;
    const row = e.target.closest(rowSelector);
    if (!row || !root.contains(row)) return;
    const rows = [...root.querySelectorAll(rowSelector)];
    const controls = rows.map(controlsOf);
    const at = rows.indexOf(row);
    const from = { row: at, control: controls[at].indexOf(e.target) };
    if (from.control < 0) return;
    const to = rovingMove(
      controls.map((c) => c.length),
      from,
      e.key,
    );
    if (!to) return;
    e.preventDefault();
    controls[to.row][to.control].focus();
  };
  return active
    ? { tabIndex: inside ? -1 : 0, onFocus, onBlur, onKeyDown }
    : { onFocus, onBlur, onKeyDown };
}
