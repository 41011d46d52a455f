import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

describe("toasts", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.resetModules();
  });
  afterEach(() => vi.useRealTimers());

  it("shows at most four, drops the oldest at once, and removes each after 3.6 s", async () => {
    const { toast, subscribeToasts } = await import("../lib/toast");
    let seen: readonly { message: string }[] = [];
    const stop = subscribeToasts((list) => (seen = list));
    for (let i = 1; i <= 5; i += 1) {
      toast.info(`t${i}`);
      vi.advanceTimersByTime(100);
    }
    expect(seen.map((t) => t.message)).toEqual(["t2", "t3", "t4", "t5"]);
    vi.advanceTimersByTime(3200);
    expect(seen.map((t) => t.message)).toEqual(["t3", "t4", "t5"]);
    vi.advanceTimersByTime(400);
    expect(seen).toEqual([]);
    stop();
  });

  it("keeps toasts pushed before anyone listens, and dismisses by id", async () => {
    const { toast, subscribeToasts, dismissToast } = await import("../lib/toast");
    const id = toast.error("sớm");
    toast.success("sau");
    let seen: readonly { id: string; kind: string }[] = [];
    subscribeToasts((list) => (seen = list));
    expect(seen.map((t) => t.kind)).toEqual(["error", "success"]);
    expect(id).toMatch(/^[0-9a-z]+-[0-9a-z]{5}$/);
    dismissToast(id);
    expect(seen.map((t) => t.kind)).toEqual(["success"]);
  });
});
