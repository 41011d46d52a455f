import { describe, expect, it } from "vitest";
import { rovingMove } from "../lib/rovingFocus";

describe("rovingMove", () => {
  // Four rows: three controls, one, none (a row without buttons), two.
  const counts = [3, 1, 0, 2];
  it.each([
    ["right within the row", { row: 0, control: 0 }, "ArrowRight", { row: 0, control: 1 }],
    ["right stops at the row's end", { row: 0, control: 2 }, "ArrowRight", null],
    ["left within the row", { row: 0, control: 2 }, "ArrowLeft", { row: 0, control: 1 }],
    ["left stops at the row's start", { row: 3, control: 0 }, "ArrowLeft", null],
    [
      "up passes over a row without controls to a shorter one",
      { row: 3, control: 1 },
      "ArrowUp",
      { row: 1, control: 0 },
    ],
    [
      "down to a shorter row takes its last control",
      { row: 0, control: 2 },
      "ArrowDown",
      { row: 1, control: 0 },
    ],
    [
      "down passes over a row without controls",
      { row: 1, control: 0 },
      "ArrowDown",
      { row: 3, control: 0 },
    ],
    ["up from the first row stays", { row: 0, control: 1 }, "ArrowUp", null],
    ["down from the last row stays", { row: 3, control: 1 }, "ArrowDown", null],
    [
      "Home goes to the row's first control",
      { row: 0, control: 2 },
      "Home",
      { row: 0, control: 0 },
    ],
    ["End goes to the row's last control", { row: 0, control: 0 }, "End", { row: 0, control: 2 }],
    ["other keys do not move", { row: 0, control: 0 }, "Enter", null],
  ])("%s", (_, from, key, to) => expect(rovingMove(counts, from, key)).toEqual(to));
});
