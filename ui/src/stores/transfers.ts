// The transfer list as "transfer:update" changes it, and the signal the file
// panes follow: a transfer in one direction finished. A task keeps its object
// for as long as nothing in it changes, so its row (memoised on the object)
// renders again only when its own task did.
import { useSyncExternalStore } from "react";
import type { TransferTask } from "../api/types";
import { eventStore, useFollow } from "../lib/eventStore";
import { applyTaskUpdate, markProgress } from "./streamModel";

export type Direction = "upload" | "download";

export const transferStore = eventStore<readonly TransferTask[], TransferTask>(
  "transfer:update",
  [],
  (tasks, task) => {
    if (!task || typeof task !== "object" || typeof task.id !== "string") return tasks;
    const known = tasks.find((t) => t.id === task.id);
    const marked = markProgress(known, task);
    return known && sameTask(known, marked) ? tasks : applyTaskUpdate(tasks, marked);
  },
);

/** Whether two reports of a task say the same (every field, the segments too). */
export function sameTask(a: TransferTask, b: TransferTask): boolean {
  if (a === b) return true;
  const keys = Object.keys(a) as (keyof TransferTask)[];
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    if (key === "segments") continue;
    if (!Object.is(a[key], b[key])) return false;
  }
  const sa = a.segments ?? [];
  const sb = b.segments ?? [];
  if (sa.length !== sb.length) return false;
  return sa.every((seg, i) => {
    const other = sb[i];
    return (
      seg.index === other.index &&
      seg.start === other.start &&
      seg.end === other.end &&
      seg.downloaded === other.downloaded
    );
  });
}

export function isFinished(payload: unknown, direction: Direction): boolean {
  if (!payload || typeof payload !== "object") return false;
  const p = payload as { direction?: unknown; status?: unknown };
  return p.direction === direction && p.status === "completed";
}

/** Calls `onFinished` for every completed transfer in `direction` while mounted. */
export function useTransferFinished(direction: Direction, onFinished: () => void): void {
  useFollow(transferStore, (task) => {
    if (isFinished(task, direction)) onFinished();
  });
}

/**
 * Takes a listing of the queue. The listing decides which tasks exist, but a
 * task an event changed after the listing was taken keeps the newer state:
 * a listing answered just behind a task's last event must not turn a finished
 * row back to running for good.
 */
export function replaceTasks(listed: readonly TransferTask[]): void {
  transferStore.update((current) => {
    const known = new Map(current.map((t) => [t.id, t]));
    let changed = listed.length !== current.length;
    const next = listed.map((task, i) => {
      const seen = known.get(task.id);
      const marked = markProgress(seen, task);
      const kept =
        seen && (seen.updatedAt > task.updatedAt || sameTask(seen, marked)) ? seen : marked;
      if (kept !== current[i]) changed = true;
      return kept;
    });
    // An unchanged listing leaves every reader asleep.
    return changed ? next : current;
  });
  queueAnswered();
}

// Whether the queue has been listed once (or the listing failed): until then
// an empty list means "not known yet", and the page shows no "0" and no
// "nothing here" that the first answer would take back.
let listed = false;
const listedWatchers = new Set<() => void>();

/** The first listing has answered (or failed): what the queue holds is known. */
export function queueAnswered(): void {
  if (listed) return;
  listed = true;
  for (const watcher of Array.from(listedWatchers)) watcher();
}

export function useQueueListed(): boolean {
  return useSyncExternalStore(
    (watcher) => {
      listedWatchers.add(watcher);
      return () => listedWatchers.delete(watcher);
    },
    () => listed,
  );
}
