// One clock for every text on the page that says how long: a single timer,
// running only while some text needs it, and each text renders again only
// when its words change ("23 giây" to "24 giây"), not at every tick. A
// hundred stalled rows cost one timer and the rows whose text moved.
import { useState, useSyncExternalStore } from "react";

export const CLOCK_PERIOD_MS = 1000;

let now = Date.now();
let timer: number | null = null;
const watchers = new Set<() => void>();

function tick(): void {
  now = Date.now();
  for (const watcher of Array.from(watchers)) watcher();
}

function subscribe(watcher: () => void): () => void {
  if (watchers.size === 0) {
    now = Date.now();
    timer = window.setInterval(tick, CLOCK_PERIOD_MS);
  }
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
    if (watchers.size === 0 && timer !== null) {
      window.clearInterval(timer);
      timer = null;
    }
  };
}

const stayStill = () => () => undefined;

/**
 * `text(nowMs)` kept current while `active`. `since` is what the text counts
 * from or to: when it changes the clock is read again in that render, since
 * the last tick can be up to a period old, and a wait of 30 minutes that has
 * just begun would read "31 phút" until the next.
 */
export function useClockText<T extends string | null>(
  active: boolean,
  text: (nowMs: number) => T,
  since: number | null = null,
): T {
  const [read, setRead] = useState(() => ({ since, at: Date.now() }));
  let floor = read.at;
  if (read.since !== since) {
    floor = Date.now();
    setRead({ since, at: floor });
  }
  return useSyncExternalStore(active ? subscribe : stayStill, () => text(Math.max(now, floor)));
}
