import { describe, expect, it } from "vitest";
import {
  clearSelection,
  clickRow,
  type ListSelection,
  listKeyAction,
  moveCursor,
  selectAll,
} from "../lib/listSelection";

const keys = ["a", "b", "c", "d", "e"];
const state = (
  selected: string[],
  cursor: string | null = null,
  anchor = cursor,
): ListSelection => ({
  selected: new Set(selected),
  cursor,
  anchor,
});
const none = { shift: false, ctrl: false };
const shift = { shift: true, ctrl: false };
const ctrl = { shift: false, ctrl: true };
const sorted = (s: ListSelection) => [...s.selected].sort();

describe("row clicks", () => {
  it.each([
    ["a plain click selects that row alone", state(["a", "c"], "a"), 3, none, ["d"], "d", "d"],
    ["Ctrl adds a row", state(["a"], "a"), 2, ctrl, ["a", "c"], "c", "c"],
    ["Ctrl takes a selected row out", state(["a", "c"], "c"), 0, ctrl, ["c"], "a", "a"],
    ["Shift selects from the anchor", state(["b"], "b"), 3, shift, ["b", "c", "d"], "d", "b"],
    ["Shift upwards too", state(["d"], "d"), 1, shift, ["b", "c", "d"], "b", "d"],
    ["Shift without an anchor takes the row", state([]), 2, shift, ["c"], "c", "c"],
    [
      "Ctrl+Shift adds the range to what was chosen",
      state(["a", "b"], "b"),
      3,
      { shift: true, ctrl: true },
      ["a", "b", "c", "d"],
      "d",
      "b",
    ],
  ])("%s", (_, before, index, mods, selected, cursor, anchor) => {
    const after = clickRow(keys, before, index, mods);
    expect(sorted(after)).toEqual(selected);
    expect([after.cursor, after.anchor]).toEqual([cursor, anchor]);
  });

  it("a second Shift click moves the range's end, not its start", () => {
    const first = clickRow(keys, state(["b"], "b"), 4, shift);
    expect(sorted(clickRow(keys, first, 2, shift))).toEqual(["b", "c"]);
  });
});

describe("arrow keys", () => {
  it.each([
    ["Down with no cursor takes the first row", state([]), 1, none, ["a"], "a"],
    ["Up with no cursor takes the last row", state([]), -1, none, ["e"], "e"],
    ["Down moves and selects", state(["b"], "b"), 1, none, ["c"], "c"],
    ["the last row stays the last", state(["e"], "e"), 1, none, ["e"], "e"],
    ["the first row stays the first", state(["a"], "a"), -1, none, ["a"], "a"],
    ["Shift+Down extends", state(["b"], "b"), 1, shift, ["b", "c"], "c"],
    ["Ctrl moves without selecting", state(["b"], "b"), 2, ctrl, ["b"], "d"],
    ["End goes to the last row", state(["b"], "b"), Infinity, none, ["e"], "e"],
    ["Shift+Home selects up to the top", state(["c"], "c"), -Infinity, shift, ["a", "b", "c"], "a"],
    ["a page down stops at the end", state(["b"], "b"), 10, none, ["e"], "e"],
  ])("%s", (_, before, delta, mods, selected, cursor) => {
    const after = moveCursor(keys, before, delta, mods);
    expect(sorted(after)).toEqual(selected);
    expect(after.cursor).toBe(cursor);
  });

  it("Shift+Down twice then Shift+Up shrinks the range back", () => {
    let s = state(["b"], "b");
    s = moveCursor(keys, s, 1, shift);
    s = moveCursor(keys, s, 1, shift);
    expect(sorted(s)).toEqual(["b", "c", "d"]);
    s = moveCursor(keys, s, -1, shift);
    expect(sorted(s)).toEqual(["b", "c"]);
  });

  it("an empty list changes nothing", () => {
    const s = state([]);
    expect(moveCursor([], s, 1, none)).toBe(s);
  });
});

describe("whole-list keys", () => {
  it("Ctrl+A takes every row shown, Escape clears and keeps the cursor", () => {
    const all = selectAll(keys, state(["b"], "b"));
    expect(sorted(all)).toEqual(keys);
    const cleared = clearSelection(all);
    expect(cleared.selected.size).toBe(0);
    expect(cleared.cursor).toBe("b");
  });

  const key = (k: string, mods: Partial<KeyboardEvent> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    [key("ArrowDown"), { kind: "move", delta: 1 }],
    [key("ArrowUp"), { kind: "move", delta: -1 }],
    [key("PageDown"), { kind: "move", delta: 10 }],
    [key("Home"), { kind: "move", delta: -Infinity }],
    [key("Enter"), { kind: "open" }],
    [key("F2"), { kind: "rename" }],
    [key("Delete"), { kind: "delete" }],
    [key("Escape"), { kind: "clear" }],
    [key("a", { ctrlKey: true }), { kind: "all" }],
    [key("A", { metaKey: true }), { kind: "all" }],
    [key(" ", { ctrlKey: true }), { kind: "toggle" }],
    [key("a"), null],
    [key(" "), null],
    [key("ArrowDown", { altKey: true }), null],
    [key("Enter", { ctrlKey: true }), null],
    [key("ContextMenu"), { kind: "menu" }],
    [key("F10", { shiftKey: true }), { kind: "menu" }],
    [key("F10"), null],
  ])("%o means %o", (event, action) => expect(listKeyAction(event, 10)).toEqual(action));
});
