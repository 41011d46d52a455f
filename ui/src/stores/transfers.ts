// The transfer list as "transfer:update" changes it, and the signal the file
// panes follow: a transfer in one direction finished.
import type { TransferTask } from "../api/types";
import { eventStore, useFollow } from "../lib/eventStore";
import { applyTaskUpdate } from "../shell/shellModel";

export type Direction = "upload" | "download";

export const transferStore = eventStore<readonly TransferTask[], TransferTask>(
  "transfer:update",
  [],
  (tasks, task) =>
    task && typeof task === "object" && typeof task.id === "string"
      ? applyTaskUpdate(tasks, task)
      : tasks,
);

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
    return listed.map((task) => {
      const seen = known.get(task.id);
      return seen && seen.updatedAt > task.updatedAt ? seen : task;
    });
  });
}
