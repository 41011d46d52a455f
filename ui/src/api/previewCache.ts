// Bounded caches of pictures with shared in-flight requests, and the slots
// that keep at most six preview requests waiting on the back end at once.

export const PREVIEW_SLOT_LIMIT = 6;

export class PreviewSlots {
  private running = 0;
  private readonly waiters: (() => void)[] = [];

  constructor(private readonly limit = PREVIEW_SLOT_LIMIT) {}

  get count(): number {
    return this.running;
  }

  get waiting(): number {
    return this.waiters.length;
  }

  acquire(): Promise<void> {
    if (this.running < this.limit) {
      this.running += 1;
      return Promise.resolve();
    }
    return new Promise((resolve) => {
      this.waiters.push(() => {
        this.running += 1;
        resolve();
      });
    });
  }

  release(): void {
    this.running = Math.max(0, this.running - 1);
    const next = this.waiters.shift();
    if (next) next();
  }
}

/** Stores key as the newest entry; drops the oldest-stored one past the limit. */
export function boundedCachePut<V>(
  cache: Map<string, V>,
  key: string,
  value: V,
  limit: number,
): void {
  cache.delete(key);
  cache.set(key, value);
  if (cache.size > limit) {
    const oldest = cache.keys().next();
    if (!oldest.done) cache.delete(oldest.value);
  }
}

export class PreviewCache {
  readonly entries = new Map<string, string>();
  private readonly inFlight = new Map<string, Promise<string>>();

  constructor(
    readonly limit: number,
    private readonly slots: PreviewSlots | null,
  ) {}

  /** Answers the stored entry, the shared request in flight, or a new request. */
  read(key: string, fetch: () => Promise<string>): Promise<string> {
    const stored = this.entries.get(key);
    if (stored !== undefined) return Promise.resolve(stored);
    const pending = this.inFlight.get(key);
    if (pending) return pending;
    const request = (async () => {
      if (this.slots) await this.slots.acquire();
      try {
        const value = await fetch();
        boundedCachePut(this.entries, key, value, this.limit);
        return value;
      } finally {
        if (this.slots) this.slots.release();
        this.inFlight.delete(key);
      }
    })();
    this.inFlight.set(key, request);
    return request;
  }

  get(key: string): string | undefined {
    return this.entries.get(key);
  }

  drop(key: string): void {
    this.entries.delete(key);
  }
}
