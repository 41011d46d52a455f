import { describe, expect, it } from "vitest";
import type { TransferStats, TransferTask, ZipProgress } from "../api/types";
import { IDLE_STATS } from "../api/types";
import {
  dropTarget,
  dropToastText,
  isMacPlatform,
  isSidebarShortcut,
  MY_DRIVE,
  sidebarShortcutLabel,
  parseActiveTab,
} from "../shell/shellModel";
import { activeCountOf, appendHistory, applyTaskUpdate, statsChanged } from "../stores/streamModel";

const task = (id: string, status: TransferTask["status"] = "queued") =>
  ({ id, status }) as TransferTask;
const stats = (over: Partial<TransferStats> = {}): TransferStats => ({ ...IDLE_STATS, ...over });

describe("shell state", () => {
  it.each([
    ["drive", "drive"],
    ["settings", "settings"],
    ["Drive", "transfers"],
    [null, "transfers"],
    ["local", "transfers"],
  ])("stored tab %s opens %s", (stored, tab) => expect(parseActiveTab(stored)).toBe(tab));

  it("a new task goes on top, a known one is replaced in place", () => {
    const list = [task("a"), task("b")];
    expect(applyTaskUpdate(list, task("c")).map((t) => t.id)).toEqual(["c", "a", "b"]);
    const replaced = applyTaskUpdate(list, task("b", "running"));
    expect(replaced.map((t) => [t.id, t.status])).toEqual([
      ["a", "queued"],
      ["b", "running"],
    ]);
  });

  it("drops idle ticks unless http3Enabled changed", () => {
    expect(statsChanged(null, stats())).toBe(true);
    expect(statsChanged(stats(), stats({ timestampMs: 5 }))).toBe(false);
    expect(statsChanged(stats(), stats({ http3Enabled: true }))).toBe(true);
    expect(statsChanged(stats(), stats({ queuedCount: 1 }))).toBe(true);
    expect(statsChanged(stats({ activeUploads: 1 }), stats())).toBe(true);
  });

  it.each([
    ["a waiting queue repeated", stats({ queuedCount: 100 }), stats({ queuedCount: 100 }), false],
    ["the queue moved", stats({ queuedCount: 100 }), stats({ queuedCount: 99 }), true],
    ["a stalled upload repeated", stats({ activeUploads: 8 }), stats({ activeUploads: 8 }), false],
    [
      "a running upload's speed moved",
      stats({ activeUploads: 1, totalUploadBps: 10 }),
      stats({ activeUploads: 1, totalUploadBps: 12 }),
      true,
    ],
    ["a download started", stats({ queuedCount: 3 }), stats({ activeDownloads: 1 }), true],
  ])("%s", (_, previous, next, taken) =>
    expect(statsChanged(previous, { ...next, timestampMs: 99 })).toBe(taken),
  );

  it("keeps the last 60 bandwidth points", () => {
    let h = appendHistory([], stats({ totalUploadBps: 1 }));
    for (let i = 2; i <= 70; i += 1)
      h = appendHistory(h, stats({ totalUploadBps: i, totalDownloadBps: i * 2 }));
    expect(h).toHaveLength(60);
    expect(h[0]).toEqual({ uploadBps: 11, downloadBps: 22 });
    expect(h[59]).toEqual({ uploadBps: 70, downloadBps: 140 });
  });

  it("counts running, queued and hashing tasks plus compressing ZIP jobs", () => {
    const tasks = ["queued", "hashing", "running", "paused", "completed", "failed"].map((s, i) =>
      task(`t${i}`, s as TransferTask["status"]),
    );
    const zips = new Map<string, ZipProgress>([
      ["z1", { jobId: "z1", status: "compressing" }],
      ["z2", { jobId: "z2", status: "failed" }],
    ]);
    expect(activeCountOf(tasks, zips)).toBe(4);
    expect(activeCountOf([], new Map())).toBe(0);
  });

  it("drops go to the Drive tab's folder, elsewhere to Drive của tôi", () => {
    const folder = { id: "abc", name: "Ảnh", pathLabel: "Drive của tôi / Ảnh" };
    expect(dropTarget("drive", folder)).toEqual({ id: "abc", name: "Ảnh" });
    expect(dropTarget("shared", folder)).toEqual({ id: "root", name: "Drive của tôi" });
    expect(dropTarget("settings", MY_DRIVE)).toEqual({ id: "root", name: "Drive của tôi" });
    expect(dropToastText(3, "Ảnh")).toBe('Đã thêm 3 mục vào hàng đợi tải lên "Ảnh"');
  });

  it("knows the collapse shortcut and the macOS platforms", () => {
    expect(isSidebarShortcut({ key: "s", altKey: true, ctrlKey: true, metaKey: false })).toBe(true);
    expect(isSidebarShortcut({ key: "S", altKey: true, ctrlKey: false, metaKey: true })).toBe(true);
    expect(isSidebarShortcut({ key: "s", altKey: false, ctrlKey: true, metaKey: false })).toBe(
      false,
    );
    expect(isMacPlatform("MacIntel", "")).toBe(true);
    expect(isMacPlatform("", "Mozilla/5.0 (iPad; CPU OS 17_0)")).toBe(true);
    expect(isMacPlatform("Linux x86_64", "Mac")).toBe(false);
    expect(sidebarShortcutLabel(false)).toBe("Ctrl+Alt+S");
    expect(sidebarShortcutLabel(true)).toBe("Cmd+Opt+S");
  });
});
