import { describe, expect, it } from "vitest";
import type { TransferTask } from "../api/types";
import { leftOutText, timeLeft, timeLeftTexts, totalProgress } from "../transfers/progressModel";
import { task } from "./queueTaskFixture";

describe("total progress", () => {
  it("counts finished tasks whole and others up to their size; failed and cancelled are left out", () => {
    const p = totalProgress([
      task({ status: "completed", totalBytes: 100, transferredBytes: 0 }),
      task({ status: "skipped", totalBytes: 50 }),
      task({ status: "running", totalBytes: 250, transferredBytes: 50 }),
      task({ direction: "download", status: "failed", totalBytes: 50, transferredBytes: 20 }),
      task({ status: "cancelled", totalBytes: 500 }),
    ]);
    expect(p).toEqual({ count: 3, done: 2, total: 400, moved: 200, percent: 50, left: 2 });
    expect(leftOutText(p)).toBe("(không tính 2 tác vụ lỗi/đã hủy)");
    expect(leftOutText(totalProgress([task({ status: "completed" })]))).toBeNull();
  });
  it("a queue of one failed download is not a download still to come", () => {
    const p = totalProgress([
      task({ status: "completed", totalBytes: 100 }),
      task({ direction: "download", status: "failed", totalBytes: 900, transferredBytes: 10 }),
    ]);
    expect([p.done, p.count, p.percent]).toEqual([1, 1, 100]);
  });
  it("uses the share of finished tasks when no task has a size", () => {
    const p = totalProgress([
      task({ status: "completed", totalBytes: 0 }),
      task({ status: "queued", totalBytes: 0 }),
    ]);
    expect(p.percent).toBe(50);
  });
  it("never passes 100", () => {
    expect(
      totalProgress([task({ status: "running", totalBytes: 10, transferredBytes: 30 })]).percent,
    ).toBe(100);
  });
});

describe("time left", () => {
  const stats0 = { totalUploadBps: 0, totalDownloadBps: 0 };
  it("shows a dash when nothing is pending", () => {
    const t = timeLeft([task({ status: "completed" }), task({ status: "paused" })], stats0);
    expect(t.count).toBe(0);
    expect(timeLeftTexts(t)).toEqual({ time: "—", remaining: null });
  });
  it("is being worked out with a queued task and no speed known", () => {
    const t = timeLeft([task({ status: "queued", totalBytes: 2048 })], stats0);
    expect(timeLeftTexts(t)).toEqual({ time: "Đang tính...", remaining: "Còn 2.0 KB (1 tác vụ)" });
  });
  it("takes the stats' rate over the measured one, and the slower direction", () => {
    const tasks = [
      task({
        direction: "upload",
        status: "running",
        totalBytes: 1000,
        transferredBytes: 400,
        speedBps: 10,
      }),
      task({
        direction: "download",
        status: "running",
        totalBytes: 300,
        transferredBytes: 0,
        speedBps: 100,
      }),
      task({ direction: "upload", status: "paused", totalBytes: 1_000_000 }),
    ];
    // upload: 600 B at 20 B/s (stats) = 30 s; download: 300 B at 100 B/s (measured) = 3 s.
    const t = timeLeft(tasks, { totalUploadBps: 20, totalDownloadBps: 0 });
    expect(t).toMatchObject({ count: 2, remainingBytes: 900, seconds: 30, running: 2, stalled: 0 });
    expect(timeLeftTexts(t).time).toBe("30s");
  });
  it("measures only running tasks and needs no bytes line when none remain", () => {
    const tasks = [
      task({ status: "hashing", totalBytes: 100, transferredBytes: 100, speedBps: 50 }),
    ];
    const t = timeLeft(tasks, stats0);
    expect(t.seconds).toBeNull();
    expect(timeLeftTexts(t)).toEqual({ time: "Đang tính...", remaining: null });
  });
});

describe("time left when nothing moves", () => {
  const NOW = new Date(2026, 11, 14, 10, 0, 0).getTime();
  const stats0 = { totalUploadBps: 0, totalDownloadBps: 0 };
  const running = (over: Partial<TransferTask>) =>
    task({ status: "running", totalBytes: 1000, transferredBytes: 100, ...over });
  it.each([
    [
      "every task waits for Google: until when",
      [
        task({ waitReason: "uploadCap", retryAtMs: NOW + 30 * 60_000 }),
        running({ waitReason: "rateLimited", retryAtMs: NOW + 40_000 }),
      ],
      stats0,
      "Chờ Google — thử lại lúc 10:00",
    ],
    [
      "every task waits for Google, a speed still in the stats",
      [task({ waitReason: "storageFull", retryAtMs: null })],
      { totalUploadBps: 500, totalDownloadBps: 0 },
      "Chờ Google",
    ],
    [
      "what runs has moved no byte for 10 s",
      [running({ updatedAt: NOW - 15_000 }), task({ status: "queued" })],
      stats0,
      "Chưa rõ — không có dữ liệu nào đang truyền",
    ],
    [
      "a lingering rate does not hide a stall",
      [running({ updatedAt: NOW - 60_000, speedBps: 0 })],
      { totalUploadBps: 0, totalDownloadBps: 300 },
      "Chưa rõ — không có dữ liệu nào đang truyền",
    ],
    [
      "one task moves: still measuring",
      [running({ updatedAt: NOW - 15_000 }), running({ updatedAt: NOW - 1_000 })],
      stats0,
      "Đang tính...",
    ],
    [
      "one task moves at a known rate",
      [running({ updatedAt: NOW - 15_000 }), running({ updatedAt: NOW - 1_000, speedBps: 100 })],
      stats0,
      "18s",
    ],
  ])("%s", (_name, tasks, stats, text) => {
    expect(timeLeftTexts(timeLeft(tasks, stats, NOW), NOW).time).toBe(text);
  });
});
