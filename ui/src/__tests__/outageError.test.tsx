// @vitest-environment jsdom
// A screen's error line forgets what the engine's absence caused once the
// engine is back, and keeps every other error.
import { act, type Dispatch, type SetStateAction } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { emitLocal } from "../ipc/bridge";
import { useOutageError } from "../lib/useOutageError";
import { type DomHost, mountDomHost, unmountDomHost } from "./domHost";

let dom: DomHost;
let shown: string | null = null;
let set: Dispatch<SetStateAction<string | null>> = () => {};

function Line() {
  const [error, setError] = useOutageError();
  shown = error;
  set = setError;
  return <p>{error}</p>;
}

beforeEach(async () => {
  dom = mountDomHost();
  await act(async () => dom.root.render(<Line />));
});

afterEach(async () => {
  await unmountDomHost(dom);
});

describe("useOutageError", () => {
  it.each([
    [
      "Tessavon chạy nền đang khởi động lại; xin thử lại sau giây lát.",
      { state: "reconnected" },
      null,
    ],
    [
      "Tessavon trên máy chủ không trả lời (có thể đang khởi động lại); xin thử lại sau giây lát.",
      { state: "hosting" },
      null,
    ],
    [
      "Lỗi mạng HTTP: Could not resolve host",
      { state: "reconnected" },
      "Lỗi mạng HTTP: Could not resolve host",
    ],
    [
      "Tessavon chạy nền đang khởi động lại; xin thử lại sau giây lát.",
      { state: "lost" },
      "Tessavon chạy nền đang khởi động lại; xin thử lại sau giây lát.",
    ],
  ])("%s after %j leaves %s", async (text, link, left) => {
    await act(async () => set(text));
    expect(shown).toBe(text);
    await act(async () => emitLocal("engine:link", link));
    expect(shown).toBe(left);
    // The engine back once more leaves nothing held for a later listener.
    await act(async () => emitLocal("engine:link", { state: "reconnected" }));
  });
});
