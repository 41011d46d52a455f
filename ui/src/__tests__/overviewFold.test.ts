import { describe, expect, it } from "vitest";
import { foldsByItself } from "../transfers/useOverviewFold";

describe("foldsByItself", () => {
  // Heights are the queue screen's own (the window less its top bar and margins).
  it.each([
    // A tall screen never folds by itself, however long the queue.
    { height: 900, windowWidth: 1600, rows: 50, folds: false },
    // An empty queue keeps the link card: it is where the first task starts.
    { height: 520, windowWidth: 960, rows: 0, folds: false },
    // Three rows or more fold a short screen at any width.
    { height: 700, windowWidth: 1220, rows: 3, folds: true },
    // One or two rows fit beside the cards side by side while there is room for three...
    { height: 700, windowWidth: 1220, rows: 2, folds: false },
    // ...but not in the smallest window, nor where the cards stack.
    { height: 520, windowWidth: 1220, rows: 1, folds: true },
    { height: 520, windowWidth: 960, rows: 1, folds: true },
    { height: 700, windowWidth: 960, rows: 2, folds: true },
    { height: 760, windowWidth: 960, rows: 2, folds: false },
  ])("$height px high at $windowWidth px wide with $rows rows: $folds", (c) => {
    expect(foldsByItself({ height: c.height, windowWidth: c.windowWidth }, c.rows)).toBe(c.folds);
  });
});
