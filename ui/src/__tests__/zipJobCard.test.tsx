// @vitest-environment jsdom
// The ZIP job card names the files a finished job left out.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../api/commandApi", () => ({ commandApi: { cancelZipJob: vi.fn() } }));

import type { ZipProgress } from "../api/types";
import { ZipJobCard } from "../transfers/ZipJobCard";
import { mountDomHost, unmountDomHost } from "./domHost";

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  ({ host, root } = mountDomHost());
});

afterEach(() => unmountDomHost({ host, root }));

function job(over: Partial<ZipProgress>): ZipProgress {
  return {
    jobId: "j",
    archiveName: "a.zip",
    status: "completed",
    processedBytes: 4,
    totalBytes: 4,
    filesDone: 2,
    totalFiles: 2,
    skippedFiles: [],
    ...over,
  };
}

describe("ZIP job card", () => {
  it.each([
    [
      job({ skippedFiles: ["F/b", "F/c d"] }),
      "Bỏ qua 2 tệp đã mất hoặc không đọc được: F/b, F/c d",
    ],
    [
      job({ status: "failed", error: "Lỗi", skippedFiles: ["x"] }),
      "Bỏ qua 1 tệp đã mất hoặc không đọc được: x",
    ],
    [job({}), null],
    [job({ status: "compressing", skippedFiles: ["F/b"] }), null],
  ])("%#", (progress, expected) => {
    act(() => root.render(<ZipJobCard job={progress} onClose={() => undefined} />));
    const note = host.querySelector(".zip-skipped");
    expect(note?.textContent ?? null).toBe(expected);
  });
});
