// The sync pairs as the engine keeps them: read whole when a screen needs
// them, then moved on by every "sync_pair:update" (a pair added, paused, run
// by its watch or by a person, removed), so what the page shows follows what
// the engine did behind it.
import type { SyncConflict, SyncPair } from "../api/types";
import { eventStore } from "../lib/eventStore";

/** What the engine sends when a pair changes: the pair as stored, or null once removed. */
export interface SyncPairEvent {
  pairId: string;
  pair: SyncPair | null;
}

/**
 * The list after one event: the pair put in its place (a new one last), or
 * taken out. Before the first list has come there is nothing to move on.
 */
export function applyPairEvent(
  pairs: SyncPair[] | null,
  event: SyncPairEvent | null,
): SyncPair[] | null {
  if (pairs === null || !event || typeof event.pairId !== "string") return pairs;
  const at = pairs.findIndex((p) => p.pairId === event.pairId);
  if (!event.pair) return at < 0 ? pairs : pairs.filter((p) => p.pairId !== event.pairId);
  if (at < 0) return [...pairs, event.pair];
  const next = pairs.slice();
  next[at] = event.pair;
  return next;
}

/** Null until the first list has come. */
export const syncPairsStore = eventStore<SyncPair[] | null, SyncPairEvent>(
  "sync_pair:update",
  null,
  applyPairEvent,
);

/** A conflict told apart from a later one at the same path. */
export function conflictKey(pair: Pick<SyncPair, "pairId">, c: SyncConflict): string {
  return `${pair.pairId}|${c.path}|${c.foundAtMs}`;
}

/** Conflicts (both sides changed) whose notice was not closed yet. */
export function unseenConflicts(
  pairs: readonly SyncPair[],
  seen: readonly string[],
): { pair: SyncPair; conflict: SyncConflict }[] {
  const closed = new Set(seen);
  return pairs.flatMap((pair) =>
    (pair.conflicts ?? [])
      .filter((c) => c.reason === "conflict" && !closed.has(conflictKey(pair, c)))
      .map((conflict) => ({ pair, conflict })),
  );
}

export function parseSeen(stored: string | null): string[] {
  if (!stored) return [];
  try {
    const value: unknown = JSON.parse(stored);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

/**
 * A request from another screen (the home screen's conflict notice) to open
 * the pairs dialog: held until the local pane of the active tab takes it.
 */
export const pairsDialogRequest = (() => {
  let wanted = false;
  const listeners = new Set<() => void>();
  const set = (value: boolean) => {
    if (wanted === value) return;
    wanted = value;
    for (const listener of Array.from(listeners)) listener();
  };
  return {
    get: () => wanted,
    ask: () => set(true),
    /** True once for each request: the caller opens the dialog. */
    take: () => {
      if (!wanted) return false;
      set(false);
      return true;
    },
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
})();
