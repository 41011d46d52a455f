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
