import { describe, expect, it } from "vitest";
import type { TransferStatus } from "../lib/format";
import {
  awaitsDrive,
  bulkDisabled,
  bulkLabel,
  bulkMessage,
  chartPaths,
  chosenPaths,
  countTasks,
  filterAndSort,
  DEFAULT_SORT,
  filtersSet,
  parseSpeedChoice,
  type QueueFilters,
  rowButtons,
  rowPercent,
  rowSizeText,
  rowTags,
  segmentPercent,
  speedLimitOptions,
  speedLimitToast,
  zipProgressText,
  zipView,
} from "../transfers/transfersModel";
import { task } from "./queueTaskFixture";

const ALL: TransferStatus[] = [
  "queued",
  "hashing",
  "running",
  "paused",
  "completed",
  "failed",
  "cancelled",
  "skipped",
];
const base: QueueFilters = { tab: "all", direction: "all", search: "", sort: "newest" };

describe("counters", () => {
  it("counts each status into its groups", () => {
    const c = countTasks(ALL.map((status) => task({ status })));
    expect(c).toEqual({
      all: 8,
      active: 4,
      completed: 2,
      failed: 2,
      onlyFailed: 1,
      cancellable: 5,
      pausable: 3,
      paused: 1,
      interrupted: 0,
      clearable: 3,
    });
  });
  it("is all zeros for an empty queue", () => {
    expect(Object.values(countTasks([])).every((v) => v === 0)).toBe(true);
  });
});

describe("filtering and sorting", () => {
  const tasks = ALL.map((status) => task({ status, fileName: `${status}.txt` }));
  it.each([
    ["all", 8],
    ["active", 4],
    ["completed", 2],
    ["failed", 2],
  ] as const)("the %s tab keeps %i tasks", (tab, n) => {
    expect(filterAndSort(tasks, { ...base, tab })).toHaveLength(n);
  });
  it("keeps the statuses of each tab", () => {
    expect(filterAndSort(tasks, { ...base, tab: "failed" }).map((t) => t.status)).toEqual([
      "failed",
      "cancelled",
    ]);
    expect(filterAndSort(tasks, { ...base, tab: "completed" }).map((t) => t.status)).toEqual([
      "completed",
      "skipped",
    ]);
  });
  it("filters by direction and by a trimmed, case-blind search in name or path", () => {
    const list = [
      task({ direction: "upload", fileName: "Báo cáo.PDF", localPath: "/a/Báo cáo.PDF" }),
      task({ direction: "download", fileName: "x.txt", localPath: "/Docs/Báo/x.txt" }),
      task({ direction: "download", fileName: "y.txt", localPath: "/y.txt" }),
    ];
    expect(filterAndSort(list, { ...base, direction: "download" })).toHaveLength(2);
    expect(filterAndSort(list, { ...base, search: "  .pdf " }).map((t) => t.fileName)).toEqual([
      "Báo cáo.PDF",
    ]);
    expect(filterAndSort(list, { ...base, search: "báo" })).toHaveLength(2);
    expect(filterAndSort(list, { ...base, search: "báo", direction: "upload" })).toHaveLength(1);
    expect(filterAndSort(list, { ...base, search: "   " })).toHaveLength(3);
  });
  it("sorts by size, largest first, ties in list order", () => {
    const list = [
      task({ id: "a", totalBytes: 5 }),
      task({ id: "b", totalBytes: 9 }),
      task({ id: "c", totalBytes: 5 }),
    ];
    expect(filterAndSort(list, { ...base, sort: "size_desc" }).map((t) => t.id)).toEqual([
      "b",
      "a",
      "c",
    ]);
    expect(filterAndSort(list, base).map((t) => t.id)).toEqual(["a", "b", "c"]);
  });
  it("sorts by progress, keeping the newer of two equal ones first; 0 bytes counts as 0", () => {
    const list = [
      task({ id: "new", totalBytes: 200, transferredBytes: 100 }),
      task({ id: "empty", totalBytes: 0, status: "completed" }),
      task({ id: "full", totalBytes: 10, transferredBytes: 10 }),
      task({ id: "old", totalBytes: 50, transferredBytes: 25 }),
    ];
    expect(filterAndSort(list, { ...base, sort: "progress_desc" }).map((t) => t.id)).toEqual([
      "full",
      "new",
      "old",
      "empty",
    ]);
  });
  it("sorts names in Vietnamese order, digits as numbers, case and accents ignored", () => {
    const names = ["tệp 10.txt", "Tệp 2.txt", "ảnh.png", "bảng.xlsx", "An.doc"];
    const list = names.map((fileName) => task({ fileName }));
    expect(filterAndSort(list, { ...base, sort: "name_asc" }).map((t) => t.fileName)).toEqual([
      "An.doc",
      "ảnh.png",
      "bảng.xlsx",
      "Tệp 2.txt",
      "tệp 10.txt",
    ]);
  });
  it("does not reorder the list it was given", () => {
    const list = [task({ id: "a", totalBytes: 1 }), task({ id: "b", totalBytes: 2 })];
    filterAndSort(list, { ...base, sort: "size_desc" });
    expect(list.map((t) => t.id)).toEqual(["a", "b"]);
  });
  it("keeps the queue's order by default: running and waiting first, each group as queued", () => {
    const list = [
      task({ id: "done", status: "completed", createdAt: 1 }),
      task({ id: "late", status: "queued", createdAt: 9 }),
      task({ id: "failed", status: "failed", createdAt: 2 }),
      task({ id: "run", status: "running", createdAt: 5, transferredBytes: 50 }),
      task({ id: "paused", status: "paused", createdAt: 3 }),
      task({ id: "early", status: "queued", createdAt: 4 }),
      task({ id: "hash", status: "hashing", createdAt: 7 }),
      task({ id: "cancelled", status: "cancelled", createdAt: 0 }),
    ];
    const order = () => filterAndSort(list, { ...base, sort: DEFAULT_SORT }).map((t) => t.id);
    const queueOrder = ["early", "run", "hash", "late", "paused", "failed", "cancelled", "done"];
    expect(order()).toEqual(queueOrder);
    // Progress moves nothing; a start moves nothing either.
    list[3] = { ...list[3], transferredBytes: 99 };
    list[5] = { ...list[5], status: "running" };
    expect(order()).toEqual(queueOrder);
  });
  it.each([
    [{ direction: "all", search: "", sort: "queue" }, false],
    [{ direction: "all", search: "  ", sort: "queue" }, false],
    [{ direction: "upload", search: "", sort: "queue" }, true],
    [{ direction: "all", search: "x", sort: "queue" }, true],
    [{ direction: "all", search: "", sort: "progress_desc" }, true],
    [{ direction: "all", search: "", sort: "newest" }, true],
  ] as const)("filters set for %o: %s", (f, expected) => {
    expect(filtersSet(f)).toBe(expected);
  });
});

describe("bandwidth chart", () => {
  it("draws a flat line at the bottom for an empty history with the 1 MB/s floor", () => {
    const p = chartPaths([]);
    expect(p.max).toBe(1_048_576);
    expect(p.uploadLine).toBe("M0.0,64.0 L340.0,64.0");
    expect(p.downloadLine).toBe("M0.0,64.0 L340.0,64.0");
    expect(p.uploadArea).toBe("M0.0,64.0 L340.0,64.0 L340.0,68.0 L0.0,68.0 Z");
  });
  it("spreads the points over the width and scales to the largest value", () => {
    const p = chartPaths([
      { uploadBps: 0, downloadBps: 2_097_152 },
      { uploadBps: 1_048_576, downloadBps: 0 },
      { uploadBps: 4_194_304, downloadBps: 0 },
    ]);
    expect(p.max).toBe(4_194_304);
    expect(p.uploadLine).toBe("M0.0,64.0 L170.0,49.5 L340.0,6.0");
    expect(p.downloadLine).toBe("M0.0,35.0 L170.0,64.0 L340.0,64.0");
    expect(p.downloadArea).toBe("M0.0,35.0 L170.0,64.0 L340.0,64.0 L340.0,68.0 L0.0,68.0 Z");
  });
  it("keeps the floor when all values are small, and one point runs across", () => {
    const p = chartPaths([{ uploadBps: 524_288, downloadBps: 0 }]);
    expect(p.max).toBe(1_048_576);
    expect(p.uploadLine).toBe("M0.0,35.0 L340.0,35.0");
  });
});

describe("rows", () => {
  it.each([
    // Every byte sent, no answer yet: the row says it waits for Drive.
    ["upload", "running", 100, 100, true],
    ["upload", "running", 100, 99, false],
    ["upload", "running", 0, 0, false],
    ["upload", "completed", 100, 100, false],
    ["upload", "paused", 100, 100, false],
    ["download", "running", 100, 100, false],
  ] as const)(
    "%s %s with %i bytes, %i moved: waits for Drive %s",
    (direction, status, totalBytes, transferredBytes, waits) => {
      expect(awaitsDrive({ direction, status, totalBytes, transferredBytes })).toBe(waits);
    },
  );
  it("an upload refused for the rate and waiting to send again does not wait for Drive", () => {
    const sent = {
      direction: "upload",
      status: "running",
      totalBytes: 100,
      transferredBytes: 100,
    } as const;
    expect(awaitsDrive({ ...sent, waitReason: null })).toBe(true);
    expect(awaitsDrive({ ...sent, waitReason: "rateLimited" })).toBe(false);
  });
  it.each([
    ["completed", 0, 0, 100],
    ["skipped", 0, 0, 100],
    ["running", 0, 0, 0],
    ["running", 200, 50, 25],
    ["running", 10, 20, 100],
  ] as const)("%s with %i bytes, %i moved: %i%%", (status, totalBytes, transferredBytes, pct) => {
    expect(rowPercent({ status, totalBytes, transferredBytes })).toBe(pct);
  });
  it("shows the size alone when done, else moved, total and percent", () => {
    expect(rowSizeText({ status: "completed", totalBytes: 2048, transferredBytes: 0 })).toBe(
      "2.0 KB",
    );
    expect(rowSizeText({ status: "running", totalBytes: 2048, transferredBytes: 1024 })).toBe(
      "1.0 KB / 2.0 KB (50%)",
    );
  });
  it("says an export's size is known only at its end", () => {
    const doc = {
      direction: "download" as const,
      mimeType: "application/vnd.google-apps.document",
      totalBytes: 1024,
      transferredBytes: 1024,
    };
    expect(rowSizeText({ ...doc, status: "running" })).toBe(
      "1.0 KB (kích thước chỉ biết khi xuất xong)",
    );
    expect(rowSizeText({ ...doc, status: "completed" })).toBe("1.0 KB");
    // A file with content, and an upload, still show their totals.
    expect(
      rowSizeText({ ...doc, mimeType: "application/pdf", status: "running", totalBytes: 2048 }),
    ).toBe("1.0 KB / 2.0 KB (50%)");
    expect(rowSizeText({ ...doc, direction: "upload", status: "running", totalBytes: 2048 })).toBe(
      "1.0 KB / 2.0 KB (50%)",
    );
  });
  it.each([
    [
      { direction: "upload", chunkSizeBytes: 8_388_608, totalBytes: 5_242_880, resumableUri: null },
      ["H2", "Multipart"],
    ],
    [
      { direction: "upload", chunkSizeBytes: 8_388_608, totalBytes: 5_242_881, resumableUri: null },
      ["H2", "Khối 8.0 MB"],
    ],
    [
      { direction: "upload", chunkSizeBytes: 8_388_608, totalBytes: 10, resumableUri: "https://u" },
      ["H2", "Khối 8.0 MB"],
    ],
    [{ direction: "upload", chunkSizeBytes: 0, totalBytes: 10, resumableUri: null }, ["H2"]],
    [
      {
        direction: "download",
        chunkSizeBytes: 0,
        totalBytes: 10,
        resumableUri: null,
        activeStreams: 8,
      },
      ["H2", "8 luồng"],
    ],
  ] as const)("tags of %o", (over, tags) => {
    expect(rowTags({ protocol: "H2", activeStreams: 1, ...over })).toEqual(tags);
  });
  it.each([
    ["queued", "upload", null, ["pause", "cancel"]],
    ["hashing", "upload", null, ["pause", "cancel"]],
    ["running", "download", null, ["pause", "cancel"]],
    ["paused", "upload", null, ["resume", "cancel"]],
    ["failed", "upload", null, ["resume", "cancel", "remove"]],
    ["cancelled", "upload", null, ["resume", "remove"]],
    ["completed", "upload", "f1", ["share", "reveal", "remove"]],
    ["completed", "upload", null, ["reveal", "remove"]],
    ["completed", "download", "f1", ["reveal", "remove"]],
    ["skipped", "upload", "f1", ["share", "remove"]],
  ] as const)("%s %s (drive id %s) shows %o", (status, direction, driveFileId, buttons) => {
    expect(rowButtons({ status, direction, driveFileId })).toEqual(buttons);
  });
  it("offers to try a task that waits for Google at once", () => {
    expect(
      rowButtons({
        status: "queued",
        direction: "upload",
        driveFileId: null,
        waitReason: "uploadCap",
      }),
    ).toEqual(["pause", "resume", "cancel"]);
  });
  it.each([
    [{ start: 0, end: 99, downloaded: 50 }, 50],
    [{ start: 100, end: 100, downloaded: 1 }, 100],
    [{ start: 5, end: 4, downloaded: 0 }, 0],
    [{ start: 0, end: 9, downloaded: 20 }, 100],
    [{ start: 0, end: 2, downloaded: 1 }, 33],
  ])("segment %o is %i%% full", (seg, pct) => {
    expect(segmentPercent(seg)).toBe(pct);
  });
});

describe("bulk actions", () => {
  const c = countTasks([
    task({ status: "failed" }),
    task({ status: "failed" }),
    task({ status: "running" }),
  ]);
  it("labels and running labels", () => {
    expect(bulkLabel("retry_failed", false, 2)).toBe("Thử lại lỗi (2)");
    expect(bulkLabel("retry_failed", true, 2)).toBe("Đang thử lại...");
    expect(bulkLabel("clear_finished", false, 0)).toBe("Xóa đã xong");
    expect(bulkLabel("cancel_all", true, 0)).toBe("Đang hủy...");
    expect(bulkMessage("retry_failed", 3)).toBe("Đã đưa 3 tác vụ lỗi vào hàng đợi thử lại");
  });
  it("disables by counter, and all while one runs", () => {
    expect(bulkDisabled("pause_all", c, null)).toBe(false);
    expect(bulkDisabled("resume_all", c, null)).toBe(true);
    expect(bulkDisabled("clear_finished", c, null)).toBe(true);
    expect(bulkDisabled("cancel_all", c, null)).toBe(false);
    expect(bulkDisabled("pause_all", c, "retry_failed")).toBe(true);
  });
  it("cancel all waits for something running, waiting or paused, not failed tasks alone", () => {
    const failedOnly = countTasks([task({ status: "failed" }), task({ status: "completed" })]);
    expect(bulkDisabled("cancel_all", failedOnly, null)).toBe(true);
    expect(bulkDisabled("cancel_all", countTasks([]), null)).toBe(true);
    expect(bulkDisabled("cancel_all", countTasks([task({ status: "paused" })]), null)).toBe(false);
  });
});

describe("quick speed limit", () => {
  it("lists the five choices, and an unknown current limit first", () => {
    expect(speedLimitOptions(15).map((o) => o.label)).toEqual([
      "Tốc độ: Không giới hạn",
      "Giới hạn: 5 MB/s",
      "Giới hạn: 15 MB/s",
      "Giới hạn: 30 MB/s",
      "Giới hạn: 60 MB/s",
    ]);
    const odd = speedLimitOptions(12);
    expect(odd).toHaveLength(6);
    expect(odd[0]).toEqual({ value: 12, label: "Giới hạn: 12 MB/s" });
  });
  it.each([
    ["5", 5],
    ["0", 0],
    ["abc", 0],
    ["2.5", 2.5],
  ])("reads %s as %s", (raw, v) => {
    expect(parseSpeedChoice(raw)).toBe(v);
  });
  it("says what was set", () => {
    expect(speedLimitToast(0)).toBe("Đã mở không giới hạn tốc độ truyền");
    expect(speedLimitToast(30)).toBe("Đã giới hạn tốc độ ở mức 30 MB/s");
  });
});

describe("native dialog answers", () => {
  it.each([
    [null, []],
    ["", []],
    ["/a", ["/a"]],
    [
      ["/a", "/b"],
      ["/a", "/b"],
    ],
    [["/a", 3, ""], ["/a"]],
    [{ path: "/a" }, []],
  ])("%o gives %o", (answer, paths) => {
    expect(chosenPaths(answer)).toEqual(paths);
  });
});

describe("ZIP job cards", () => {
  it.each([
    [{ status: "compressing", processedBytes: 50, totalBytes: 200 }, 25, "Đang nén ngầm..."],
    [{ status: "completed", processedBytes: 0, totalBytes: 0 }, 100, "Đã đưa vào hàng đợi tải lên"],
    [{ status: "cancelled", processedBytes: 0, totalBytes: 0 }, 0, "Đã hủy nén"],
    [{ status: "failed", processedBytes: 10, totalBytes: 10 }, 100, "Nén thất bại"],
    [{ status: "something", processedBytes: 0, totalBytes: 0 }, 0, "Nén thất bại"],
  ])("%o", (job, percent, badge) => {
    expect(zipView(job)).toEqual({ percent, badge });
  });
  it("shows files only when known", () => {
    expect(
      zipProgressText({ processedBytes: 1024, totalBytes: 4096, filesDone: 1, totalFiles: 3 }, 25),
    ).toBe("1/3 tệp • 1.0 KB / 4.0 KB (25.0%)");
    expect(
      zipProgressText({ processedBytes: 0, totalBytes: 0, filesDone: 0, totalFiles: 0 }, 0),
    ).toBe("0 B / 0 B (0.0%)");
  });
});
