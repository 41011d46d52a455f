// The stores fed by the program's events: subscribed to the event only while
// someone listens, quiet when a payload changes nothing, and the derived
// "a transfer finished" signal of the file panes.
import { afterEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({
  handlers: new Map<string, (payload: unknown) => void>(),
  listens: 0,
  stops: 0,
}));
vi.mock("../ipc/bridge", () => ({
  listen: (event: string, handler: (payload: unknown) => void) => {
    bridge.listens += 1;
    bridge.handlers.set(event, handler);
    return () => {
      bridge.stops += 1;
      bridge.handlers.delete(event);
    };
  },
}));

import { eventStore } from "../lib/eventStore";
import { isFinished, replaceTasks, transferStore } from "../stores/transfers";
import { statsStore } from "../stores/stats";
import { IDLE_STATS } from "../api/types";
import { forgetListProgress, listProgressStore, listProgressText } from "../stores/listProgress";

const emit = (event: string, payload: unknown) => bridge.handlers.get(event)?.(payload);

afterEach(() => {
  bridge.handlers.clear();
  bridge.listens = 0;
  bridge.stops = 0;
});

describe("eventStore", () => {
  it("listens once while it has readers or followers and lets go after the last", () => {
    const store = eventStore<number, number>("transfer:queue_finished", 0, (n, p) => n + p);
    const stopA = store.subscribe(() => undefined);
    const stopB = store.follow(() => undefined);
    expect(bridge.listens).toBe(1);
    stopA();
    expect(bridge.stops).toBe(0);
    stopB();
    expect(bridge.stops).toBe(1);
    store.subscribe(() => undefined);
    expect(bridge.listens).toBe(2);
  });

  it("wakes readers only on a change and hands every payload to followers after it", () => {
    const store = eventStore<number, number>("transfer:queue_finished", 0, (n, p) =>
      p === 0 ? n : n + p,
    );
    const woken = vi.fn();
    const seen: Array<[number, number]> = [];
    store.subscribe(woken);
    store.follow((p) => seen.push([p, store.get()]));
    emit("transfer:queue_finished", 2);
    emit("transfer:queue_finished", 0);
    expect(woken).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([
      [2, 2],
      [0, 2],
    ]);
  });
});

describe("transferStore", () => {
  it("applies updates by id and ignores what is not a task", () => {
    const stop = transferStore.subscribe(() => undefined);
    transferStore.update(() => []);
    emit("transfer:update", { id: "a", status: "running" });
    emit("transfer:update", { id: "b", status: "queued" });
    emit("transfer:update", { id: "a", status: "completed" });
    emit("transfer:update", null);
    emit("transfer:update", { status: "completed" });
    expect(transferStore.get().map((t) => [t.id, t.status])).toEqual([
      ["b", "queued"],
      ["a", "completed"],
    ]);
    stop();
  });

  it("a listing decides which tasks exist, but never undoes a newer event", () => {
    const stop = transferStore.subscribe(() => undefined);
    transferStore.update(() => []);
    emit("transfer:update", { id: "a", status: "completed", updatedAt: 20 });
    emit("transfer:update", { id: "gone", status: "completed", updatedAt: 20 });
    replaceTasks([
      { id: "a", status: "running", updatedAt: 10 },
      { id: "b", status: "queued", updatedAt: 10 },
    ] as never);
    expect(transferStore.get().map((t) => [t.id, t.status])).toEqual([
      ["a", "completed"],
      ["b", "queued"],
    ]);
    replaceTasks([{ id: "a", status: "removed", updatedAt: 30 }] as never);
    expect(transferStore.get().map((t) => t.status)).toEqual(["removed"]);
    stop();
  });

  it("a repeated report or listing keeps the objects and wakes no one", () => {
    const seg = (downloaded: number) => ({
      index: 0,
      start: 0,
      end: 9,
      downloaded,
      completed: false,
    });
    let wakes = 0;
    const stop = transferStore.subscribe(() => (wakes += 1));
    transferStore.update(() => []);
    emit("transfer:update", { id: "a", status: "running", updatedAt: 1, segments: [seg(1)] });
    emit("transfer:update", { id: "b", status: "queued", updatedAt: 1, segments: [] });
    const [b, a] = transferStore.get();
    wakes = 0;
    emit("transfer:update", { id: "a", status: "running", updatedAt: 1, segments: [seg(1)] });
    replaceTasks([
      { id: "b", status: "queued", updatedAt: 1, segments: [] },
      { id: "a", status: "running", updatedAt: 1, segments: [seg(1)] },
    ] as never);
    expect(wakes).toBe(0);
    emit("transfer:update", { id: "a", status: "running", updatedAt: 1, segments: [seg(2)] });
    expect(wakes).toBe(1);
    const [b2, a2] = transferStore.get();
    expect(b2).toBe(b);
    expect(a2).not.toBe(a);
    expect(a2.segments[0].downloaded).toBe(2);
    stop();
  });

  it.each([
    [{ direction: "upload", status: "completed" }, "upload", true],
    [{ direction: "upload", status: "running" }, "upload", false],
    [{ direction: "download", status: "completed" }, "upload", false],
    [{ direction: "download", status: "completed" }, "download", true],
    [null, "download", false],
    ["completed", "download", false],
  ] as const)("isFinished(%j, %s) is %s", (payload, direction, expected) => {
    expect(isFinished(payload, direction)).toBe(expected);
  });
});

describe("statsStore", () => {
  it("keeps idle ticks from adding points and adds one per changed tick", () => {
    const stop = statsStore.subscribe(() => undefined);
    const busy = { ...IDLE_STATS, totalUploadBps: 1000 };
    emit("transfer:stats", IDLE_STATS);
    const afterIdle = statsStore.get();
    emit("transfer:stats", IDLE_STATS);
    expect(statsStore.get()).toBe(afterIdle);
    emit("transfer:stats", busy);
    expect(statsStore.get().stats).toBe(busy);
    expect(statsStore.get().history.at(-1)).toEqual({ uploadBps: 1000, downloadBps: 0 });
    stop();
  });
});

describe("seedStats", () => {
  it("takes the totals asked for at start unless a tick came first", async () => {
    vi.resetModules();
    const fresh = await import("../stores/stats");
    const asked = { ...IDLE_STATS, queuedCount: 3, http3Enabled: true };
    const stop = fresh.statsStore.subscribe(() => undefined);
    fresh.seedStats(asked);
    expect(fresh.statsStore.get().stats).toEqual(asked);
    const tick = { ...asked, queuedCount: 2 };
    emit("transfer:stats", tick);
    fresh.seedStats(asked); // answered late: the tick is newer
    expect(fresh.statsStore.get().stats).toEqual(tick);
    stop();
  });
});

describe("listProgressStore", () => {
  it("keeps the last progress per listing, forgets an ended one and says how far it got", () => {
    const stop = listProgressStore.subscribe(() => undefined);
    expect(listProgressText(null)).toBe("Đang tải danh sách từ Google Drive...");
    emit("drive:list_progress", { listingId: "an:big", pages: 1, items: 500 });
    emit("drive:list_progress", { listingId: "an:other", pages: 1, items: 7 });
    emit("drive:list_progress", { listingId: "an:big", pages: 3, items: 1500 });
    emit("drive:list_progress", { pages: 4 });
    const big = listProgressStore.get().get("an:big");
    expect(big).toEqual({ listingId: "an:big", pages: 3, items: 1500 });
    expect(listProgressText(big)).toBe(
      "Đang tải danh sách từ Google Drive... đã đọc 3 trang, 1.500 mục",
    );
    forgetListProgress("an:big");
    expect([...listProgressStore.get().keys()]).toEqual(["an:other"]);
    forgetListProgress("an:other");
    stop();
  });
});
