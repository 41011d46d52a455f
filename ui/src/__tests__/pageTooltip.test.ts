import { describe, expect, it } from "vitest";
import { placeTip } from "../lib/usePageTooltip";

const view = { width: 960, height: 620 };
const size = { width: 200, height: 30 };
const box = (left: number, top: number, width = 40, height = 24) => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

describe("where the page's tooltip goes", () => {
  it.each([
    ["under the element, centred", box(400, 100), { left: 320, top: 130 }],
    ["moved in from the right edge", box(930, 100, 28), { left: 752, top: 130 }],
    ["moved in from the left edge", box(0, 100), { left: 8, top: 130 }],
    ["above when the bottom is too near", box(400, 590), { left: 320, top: 554 }],
  ])("%s", (_, anchor, place) => {
    expect(placeTip(anchor, size, view)).toEqual(place);
  });

  it("stays inside a window narrower than the tip", () => {
    expect(placeTip(box(10, 10), { width: 300, height: 30 }, { width: 200, height: 100 })).toEqual({
      left: 8,
      top: 40,
    });
  });
});
