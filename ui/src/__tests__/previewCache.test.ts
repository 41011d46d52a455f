import { describe, expect, it } from "vitest";
import { boundedCachePut, PreviewCache, PreviewSlots } from "../api/previewCache";
import { deferred } from "./deferred";

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("preview slots", () => {
  it("lets six run and the seventh wait; waiters go on in arrival order", async () => {
    const slots = new PreviewSlots();
    for (let i = 0; i < 6; i += 1) await slots.acquire();
    const order: number[] = [];
    const w7 = slots.acquire().then(() => order.push(7));
    const w8 = slots.acquire().then(() => order.push(8));
    await tick();
    expect(order).toEqual([]);
    expect(slots.waiting).toBe(2);
    slots.release();
    await w7;
    expect(order).toEqual([7]);
    expect(slots.count).toBe(6);
    slots.release();
    await w8;
    expect(order).toEqual([7, 8]);
  });

  it("never counts below zero", () => {
    const slots = new PreviewSlots();
    slots.release();
    expect(slots.count).toBe(0);
  });
});

describe("boundedCachePut", () => {
  it("drops the oldest stored entry, not the least recently read", () => {
    const cache = new Map<string, string>();
    for (let i = 0; i < 400; i += 1) boundedCachePut(cache, `id${i}`, `v${i}`, 400);
    expect(cache.get("id0")).toBe("v0");
    boundedCachePut(cache, "id400", "v400", 400);
    expect(cache.has("id0")).toBe(false);
    expect(cache.size).toBe(400);
  });

  it("storing a key again makes it the newest", () => {
    const cache = new Map([
      ["a", "1"],
      ["b", "2"],
    ]);
    boundedCachePut(cache, "a", "3", 2);
    boundedCachePut(cache, "c", "4", 2);
    expect([...cache.keys()]).toEqual(["a", "c"]);
  });
});

describe("PreviewCache", () => {
  it("shares a request in flight and stores its answer", async () => {
    const cache = new PreviewCache(4, new PreviewSlots());
    const d = deferred<string>();
    let calls = 0;
    const fetch = () => {
      calls += 1;
      return d.promise;
    };
    const a = cache.read("k", fetch);
    const b = cache.read("k", fetch);
    d.resolve("data:image/png;base64,AA==");
    expect(await a).toBe("data:image/png;base64,AA==");
    expect(await b).toBe("data:image/png;base64,AA==");
    expect(await cache.read("k", fetch)).toBe("data:image/png;base64,AA==");
    expect(calls).toBe(1);
  });

  it("stores no failure and frees its slot", async () => {
    const slots = new PreviewSlots();
    const cache = new PreviewCache(4, slots);
    await expect(cache.read("k", () => Promise.reject("Lỗi"))).rejects.toBe("Lỗi");
    expect(slots.count).toBe(0);
    expect(await cache.read("k", () => Promise.resolve("ok"))).toBe("ok");
  });

  it("a seventh distinct request waits for a slot", async () => {
    const slots = new PreviewSlots();
    const cache = new PreviewCache(400, slots);
    const pending = Array.from({ length: 7 }, () => deferred<string>());
    const started: number[] = [];
    const reads = pending.map((d, i) =>
      cache.read(`id${i}`, () => {
        started.push(i);
        return d.promise;
      }),
    );
    await tick();
    expect(started).toEqual([0, 1, 2, 3, 4, 5]);
    pending[2].resolve("x");
    await reads[2];
    await tick();
    expect(started).toEqual([0, 1, 2, 3, 4, 5, 6]);
    pending.forEach((d) => d.resolve("y"));
    await Promise.all(reads);
  });
});
