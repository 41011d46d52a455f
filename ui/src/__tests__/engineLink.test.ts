import { describe, expect, it } from "vitest";
import { ENGINE_LINK_TEXT, engineLinkText } from "../sidebar/engineLink";

describe("engineLinkText", () => {
  const base = { pid: 42, dataDir: "/home/u/.local/share/com.tessavon.desktop", version: "0.2.1" };
  it.each([
    [{ ...base, host: "daemon" }, ENGINE_LINK_TEXT],
    [{ ...base, host: "window" }, null],
    [{ ...base, host: "bridge" }, null],
    [null, null],
    [undefined, null],
  ])("%o → %s", (info, text) => {
    expect(engineLinkText(info)).toBe(text);
  });
});
