import { describe, expect, it } from "vitest";
import type { SyncPairRun } from "../api/types";
import {
  driveFolderLabel,
  lastRunText,
  parseNames,
  pairStateText,
  runCounts,
  runDetails,
} from "../local/syncPairsModel";

const run = (over: Partial<SyncPairRun> = {}): SyncPairRun => ({
  pairId: "p1",
  finishedAtMs: new Date(2026, 11, 15, 14, 5).getTime(),
  fromChangeFeed: true,
  queued: [],
  skippedCount: 0,
  refused: [],
  flagged: [],
  waiting: [],
  foldersNotEntered: [],
  invalidNames: [],
  ...over,
});

describe("a pair's last run", () => {
  it("counts what the run did, conflicts and edits on Drive apart", () => {
    const counts = runCounts(
      run({
        queued: ["a.txt", "b (xung đột 2026-12-15 14.05).txt"],
        skippedCount: 7,
        refused: [{ path: "c.txt", reason: "googleFile" }],
        flagged: [
          { path: "b.txt", reason: "conflict", conflictCopy: "b (xung đột 2026-12-15 14.05).txt" },
          { path: "d.txt", reason: "changedOnDrive" },
          { path: "e.txt", reason: "changedOnDrive" },
        ],
        waiting: ["f.txt"],
      }),
    );
    expect(Object.fromEntries(counts.map((c) => [c.key, c.count]))).toEqual({
      queued: 2,
      skipped: 7,
      refused: 1,
      conflict: 1,
      changedOnDrive: 2,
      waiting: 1,
    });
    expect(counts.filter((c) => c.warn).map((c) => c.key)).toEqual([
      "refused",
      "conflict",
      "changedOnDrive",
    ]);
  });

  it("names each file behind the counts, conflicts first", () => {
    const lines = runDetails(
      run({
        refused: [{ path: "c.txt", reason: "severalOnDrive" }],
        flagged: [
          { path: "d.txt", reason: "changedOnDrive" },
          { path: "b.txt", reason: "conflict", conflictCopy: "b (xung đột 2026-12-15 14.05).txt" },
        ],
        waiting: ["f.txt"],
      }),
    );
    expect(lines).toEqual([
      'Xung đột: b.txt đã đổi ở cả hai phía; bản trên máy được tải lên thành "b (xung đột 2026-12-15 14.05).txt", tệp trên Drive giữ nguyên.',
      "Đổi trên Drive: d.txt (giữ nguyên, không ghi đè).",
      "Từ chối: c.txt (Drive có nhiều tệp cùng tên).",
      "Chờ Drive xác nhận: f.txt.",
    ]);
  });

  it.each([
    [null, "Chưa chạy lần nào"],
    [run(), "Lần chạy cuối: 15/12/2026 14:05 · theo thay đổi trên Drive"],
    [run({ fromChangeFeed: false }), "Lần chạy cuối: 15/12/2026 14:05 · đọc toàn bộ thư mục Drive"],
  ])("%# says when it ran and how", (last, text) => {
    expect(lastRunText(last)).toBe(text);
  });
});

describe("a pair's labels", () => {
  it.each([
    [{ paused: true, keepInSync: true }, "Tạm dừng"],
    [{ paused: false, keepInSync: true }, "Giữ đồng bộ"],
    [{ paused: false, keepInSync: false }, "Chạy khi bấm"],
  ])("%j", (state, text) => {
    expect(
      pairStateText({
        pairId: "p",
        account: "a@example.com",
        localDir: "/home/a",
        driveParentId: "x",
        createdAtMs: 0,
        ...state,
      }),
    ).toBe(text);
  });

  it("names the Drive folder as it was added, else by what its id says", () => {
    const names = { p1: "Sao lưu" };
    expect(driveFolderLabel({ pairId: "p1", driveParentId: "abc" }, names)).toBe("Sao lưu");
    expect(driveFolderLabel({ pairId: "p2", driveParentId: "root" }, names)).toBe("Drive của tôi");
    expect(driveFolderLabel({ pairId: "p2", driveParentId: "abc" }, names)).toBe(
      "Thư mục Drive abc",
    );
  });

  it.each([
    [null, {}],
    ["not json", {}],
    ["[1,2]", {}],
    ['{"a":"Sao lưu","b":3}', { a: "Sao lưu" }],
  ])("reads remembered names from %j", (stored, names) => {
    expect(parseNames(stored)).toEqual(names);
  });
});
