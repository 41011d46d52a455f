// How a file list's selection answers the mouse and the keyboard, as the
// desktop's file managers do: a click selects one row, Ctrl toggles, Shift
// extends from the anchor, arrows move the cursor (Shift extends, Ctrl moves
// without selecting), Ctrl+A takes every row shown, Escape clears.
export interface ListPoint {
  /** The row the keyboard is on (its key), or null before the first move. */
  cursor: string | null;
  /** Where a Shift range starts. */
  anchor: string | null;
}

export interface ListSelection extends ListPoint {
  selected: ReadonlySet<string>;
}

export interface Modifiers {
  shift: boolean;
  ctrl: boolean;
}

function range(keys: readonly string[], from: number, to: number): Set<string> {
  const [a, b] = from <= to ? [from, to] : [to, from];
  return new Set(keys.slice(a, b + 1));
}

export function clickRow(
  keys: readonly string[],
  state: ListSelection,
  index: number,
  mods: Modifiers,
): ListSelection {
  const key = keys[index];
  if (key === undefined) return state;
  if (mods.shift) {
    const anchorIndex = state.anchor === null ? -1 : keys.indexOf(state.anchor);
    const from = anchorIndex < 0 ? index : anchorIndex;
    const extended = range(keys, from, index);
    if (mods.ctrl) for (const k of state.selected) extended.add(k);
    return { selected: extended, cursor: key, anchor: keys[from] };
  }
  if (mods.ctrl) {
    const next = new Set(state.selected);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    return { selected: next, cursor: key, anchor: key };
  }
  return { selected: new Set([key]), cursor: key, anchor: key };
}

/** Moves the cursor by `delta` rows (clamped; Home/End pass ±Infinity). */
export function moveCursor(
  keys: readonly string[],
  state: ListSelection,
  delta: number,
  mods: Modifiers,
): ListSelection {
  if (keys.length === 0) return state;
  const at = state.cursor === null ? -1 : keys.indexOf(state.cursor);
  const start = at < 0 ? (delta > 0 ? -1 : keys.length) : at;
  const raw = start + delta;
  const index = Math.max(
    0,
    Math.min(keys.length - 1, Number.isFinite(raw) ? raw : delta > 0 ? keys.length - 1 : 0),
  );
  const key = keys[index];
  if (mods.ctrl && !mods.shift) return { ...state, cursor: key };
  if (mods.shift) {
    const anchorIndex = state.anchor === null ? -1 : keys.indexOf(state.anchor);
    const from = anchorIndex < 0 ? (at < 0 ? index : at) : anchorIndex;
    return { selected: range(keys, from, index), cursor: key, anchor: keys[from] };
  }
  return { selected: new Set([key]), cursor: key, anchor: key };
}

export function selectAll(keys: readonly string[], state: ListSelection): ListSelection {
  return { ...state, selected: new Set(keys) };
}

export function clearSelection(state: ListSelection): ListSelection {
  return { selected: new Set(), cursor: state.cursor, anchor: null };
}

export type ListKeyAction =
  | { kind: "move"; delta: number }
  | { kind: "open" }
  | { kind: "rename" }
  | { kind: "delete" }
  | { kind: "all" }
  | { kind: "clear" }
  | { kind: "toggle" }
  | { kind: "menu" };

/** What a key press in a list means, or null for keys the list leaves alone. */
export function listKeyAction(
  e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey"> & { shiftKey?: boolean },
  pageRows: number,
): ListKeyAction | null {
  if (e.altKey) return null;
  const ctrl = e.ctrlKey || e.metaKey;
  switch (e.key) {
    case "ContextMenu":
      return { kind: "menu" };
    case "F10":
      return e.shiftKey ? { kind: "menu" } : null;
    case "ArrowDown":
      return { kind: "move", delta: 1 };
    case "ArrowUp":
      return { kind: "move", delta: -1 };
    case "PageDown":
      return { kind: "move", delta: pageRows };
    case "PageUp":
      return { kind: "move", delta: -pageRows };
    case "Home":
      return { kind: "move", delta: -Infinity };
    case "End":
      return { kind: "move", delta: Infinity };
    case "Enter":
      return ctrl ? null : { kind: "open" };
    case "F2":
      return { kind: "rename" };
    case "Delete":
      return { kind: "delete" };
    case "Escape":
      return { kind: "clear" };
    case " ":
      return ctrl ? { kind: "toggle" } : null;
    default:
      return ctrl && e.key.toLowerCase() === "a" ? { kind: "all" } : null;
  }
}
