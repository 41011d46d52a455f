// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { copyText } from "../lib/clipboard";

function setClipboard(writeText: ((text: string) => Promise<void>) | undefined) {
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: writeText ? { writeText } : undefined,
  });
}

function setExecCommand(result: boolean | Error) {
  const seen: string[] = [];
  Object.defineProperty(document, "execCommand", {
    configurable: true,
    value: (command: string) => {
      const area = document.querySelector("textarea");
      seen.push(`${command}:${area?.value}:${area?.style.position}:${area?.style.opacity}`);
      if (result instanceof Error) throw result;
      return result;
    },
  });
  return seen;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("copyText", () => {
  it("an empty text answers false without touching the clipboard", async () => {
    const writeText = vi.fn(async () => undefined);
    setClipboard(writeText);
    expect(await copyText("")).toBe(false);
    expect(writeText).not.toHaveBeenCalled();
  });

  it("the Clipboard API is used first", async () => {
    const writeText = vi.fn(async () => undefined);
    setClipboard(writeText);
    const seen = setExecCommand(true);
    expect(await copyText("C:\\Users\\An")).toBe(true);
    expect(writeText).toHaveBeenCalledWith("C:\\Users\\An");
    expect(seen).toEqual([]);
  });

  it.each<[string, ((t: string) => Promise<void>) | undefined, boolean | Error, boolean]>([
    [
      "a refused clipboard falls back to the copy command",
      async () => Promise.reject(new Error("denied")),
      true,
      true,
    ],
    ["no clipboard at all falls back too", undefined, true, true],
    [
      "the copy command's refusal is the answer",
      async () => Promise.reject(new Error("denied")),
      false,
      false,
    ],
    ["an exception answers false", undefined, new Error("boom"), false],
  ])("%s", async (_what, writeText, exec, expected) => {
    setClipboard(writeText);
    const seen = setExecCommand(exec);
    expect(await copyText("/home/an")).toBe(expected);
    expect(seen).toEqual(["copy:/home/an:fixed:0"]);
    // The helper leaves nothing behind.
    expect(document.querySelector("textarea")).toBeNull();
  });
});
