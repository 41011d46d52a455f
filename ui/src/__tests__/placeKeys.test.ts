// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { isParentKey } from "../lib/placeKeys";
import { tabForShortcut } from "../shell/shellModel";

const key = (over: Partial<KeyboardEvent> & { target?: EventTarget | null }) => ({
  key: "",
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  target: document.body,
  ...over,
});
const element = (tag: string, type?: string) => {
  const el = document.createElement(tag);
  if (type) el.setAttribute("type", type);
  return el;
};

describe("the parent folder's keys", () => {
  it.each([
    ["Alt+↑", key({ key: "ArrowUp", altKey: true }), true],
    ["↑ alone moves in the list", key({ key: "ArrowUp" }), false],
    ["Ctrl+Alt+↑", key({ key: "ArrowUp", altKey: true, ctrlKey: true }), false],
    ["Backspace on the page", key({ key: "Backspace" }), true],
    [
      "Backspace on a row's check box",
      key({ key: "Backspace", target: element("input", "checkbox") }),
      true,
    ],
    [
      "Backspace in a text field",
      key({ key: "Backspace", target: element("input", "text") }),
      false,
    ],
    [
      "Backspace in a search field",
      key({ key: "Backspace", target: element("input", "search") }),
      false,
    ],
    ["Backspace in a text area", key({ key: "Backspace", target: element("textarea") }), false],
    ["Shift+Backspace", key({ key: "Backspace", shiftKey: true }), false],
    ["Alt+Backspace", key({ key: "Backspace", altKey: true }), false],
  ])("%s", (_name, e, parent) => {
    expect(isParentKey(e)).toBe(parent);
  });
});

describe("the screens' keys", () => {
  it.each([
    [key({ key: "1", ctrlKey: true }), "transfers"],
    [key({ key: "2", ctrlKey: true }), "drive"],
    [key({ key: "3", ctrlKey: true }), "shared"],
    [key({ key: "4", ctrlKey: true }), "settings"],
    [key({ key: "5", ctrlKey: true }), null],
    [key({ key: "0", ctrlKey: true }), null],
    [key({ key: "1" }), null],
    [key({ key: "1", ctrlKey: true, shiftKey: true }), null],
    [key({ key: "1", ctrlKey: true, altKey: true }), null],
  ])("%o opens %s", (e, tab) => {
    expect(tabForShortcut(e)).toBe(tab);
  });
});
