// A file list's keyboard and row clicks on top of its owner's selection:
// the owner keeps which keys are selected, this hook keeps the cursor and
// the Shift anchor and turns keys into the owner's own open, rename and
// delete (which ask through the list's usual dialogs).
import { type KeyboardEvent, type MouseEvent, useCallback, useState } from "react";
import {
  clearSelection,
  clickRow,
  type ListPoint,
  type ListSelection,
  listKeyAction,
  moveCursor,
  selectAll,
} from "./listSelection";
import { useLatest } from "./useLatest";

const PAGE_ROWS = 10;

export interface ListKeyboardOptions<T> {
  items: readonly T[];
  keyOf: (item: T) => string;
  selected: ReadonlySet<string>;
  setSelected: (next: ReadonlySet<string>) => void;
  onOpen: (item: T) => void;
  onRename?: (item: T) => void;
  onDelete?: (items: T[]) => void;
  /** The row's menu, from the menu key or Shift+F10 (`index` is the row's place in `items`). */
  onMenu?: (item: T, index: number) => void;
  scrollToIndex: (index: number) => void;
}

/** Clicks on the row's own controls keep their meaning. */
function onControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("button, input, a, select, label") !== null;
}

export function useListKeyboard<T>(options: ListKeyboardOptions<T>) {
  const [point, setPoint] = useState<ListPoint>({ cursor: null, anchor: null });
  const live = useLatest({ ...options, point });

  const apply = useCallback(
    (change: (keys: string[], state: ListSelection) => ListSelection) => {
      const o = live.current;
      const keys = o.items.map(o.keyOf);
      const next = change(keys, { ...o.point, selected: o.selected });
      setPoint({ cursor: next.cursor, anchor: next.anchor });
      if (next.selected !== o.selected) o.setSelected(next.selected);
      const at = next.cursor === null ? -1 : keys.indexOf(next.cursor);
      if (at >= 0) o.scrollToIndex(at);
    },
    [live],
  );

  const onRowClick = useCallback(
    (index: number, e: MouseEvent) => {
      if (onControl(e.target)) return;
      const mods = { shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey };
      // A Shift click would otherwise select the page's text between rows.
      if (mods.shift) window.getSelection()?.removeAllRanges();
      apply((keys, state) => clickRow(keys, state, index, mods));
    },
    [apply],
  );

  const onKeyDown = useCallback(
    (e: KeyboardEvent) => {
      if (e.target instanceof Element && e.target.closest("input, select, textarea")) return;
      const action = listKeyAction(e, PAGE_ROWS);
      if (!action) return;
      const o = live.current;
      const keys = o.items.map(o.keyOf);
      const cursorIndex = o.point.cursor === null ? -1 : keys.indexOf(o.point.cursor);
      const cursorItem = cursorIndex >= 0 ? o.items[cursorIndex] : undefined;
      const chosen = o.items.filter((item) => o.selected.has(o.keyOf(item)));
      const target = cursorItem ?? (chosen.length === 1 ? chosen[0] : undefined);
      const mods = { shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey };
      switch (action.kind) {
        case "move":
          apply((k, state) => moveCursor(k, state, action.delta, mods));
          break;
        case "all":
          apply((k, state) => selectAll(k, state));
          break;
        case "clear":
          if (o.selected.size === 0) return;
          apply((_, state) => clearSelection(state));
          break;
        case "toggle":
          if (cursorIndex < 0) return;
          apply((k, state) => clickRow(k, state, cursorIndex, { shift: false, ctrl: true }));
          break;
        case "open":
          if (!target) return;
          o.onOpen(target);
          break;
        case "rename":
          if (!target || !o.onRename) return;
          o.onRename(target);
          break;
        case "menu": {
          const at = cursorItem ? cursorIndex : target ? o.items.indexOf(target) : -1;
          if (at < 0 || !o.onMenu) return;
          o.onMenu(o.items[at], at);
          break;
        }
        case "delete": {
          const items = chosen.length > 0 ? chosen : cursorItem ? [cursorItem] : [];
          if (items.length === 0 || !o.onDelete) return;
          o.onDelete(items);
          break;
        }
      }
      e.preventDefault();
      e.stopPropagation();
    },
    [apply, live],
  );

  return { cursor: point.cursor, onRowClick, onKeyDown };
}
