// A handler of "engine:link" that comes after the link changed is told where
// it stands while the engine is away, and nothing once it is back.
import { describe, expect, it } from "vitest";
import { emitLocal, listen } from "../ipc/bridge";
import { isOutageText } from "../ipc/engineLink";

const settle = () => new Promise<void>((resolve) => queueMicrotask(resolve));

describe("a late listener of the engine link", () => {
  it.each([
    [{ state: "lost", limitSeconds: 60 }, [{ state: "lost", limitSeconds: 60 }]],
    [{ state: "failed", reason: "x" }, [{ state: "failed", reason: "x" }]],
    [{ state: "reconnected", pid: 7 }, []],
    [{ state: "hosting" }, []],
  ])("after %j is told %j", async (last, told) => {
    emitLocal("engine:link", last);
    const seen: unknown[] = [];
    const stop = listen("engine:link", (p) => seen.push(p));
    await settle();
    stop();
    expect(seen).toEqual(told);
  });

  it("a listener gone before the state is handed on gets nothing", async () => {
    emitLocal("engine:link", { state: "lost" });
    const seen: unknown[] = [];
    listen("engine:link", (p) => seen.push(p))();
    await settle();
    expect(seen).toEqual([]);
    emitLocal("engine:link", { state: "reconnected" });
  });
});

describe("errors the outage caused", () => {
  it.each([
    ["Tessavon chạy nền đang khởi động lại; xin thử lại sau giây lát.", true],
    [
      "Tessavon trên máy chủ không trả lời (có thể đang khởi động lại); xin thử lại sau giây lát.",
      true,
    ],
    ["Lỗi mạng HTTP: Could not resolve host", false],
  ])("%s → %s", (text, outage) => {
    expect(isOutageText(text)).toBe(outage);
  });
});
