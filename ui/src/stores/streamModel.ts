// The rules of the back-end streams that need no page: how an update, a
// statistics tick or a ZIP job's report changes what the stores hold.
import type { TransferStats, TransferTask, ZipProgress } from "../api/types";

export const HISTORY_LIMIT = 60;
export const ZIP_CANCELLED_REMOVE_MS = 2500;
export const ZIP_COMPLETED_REMOVE_MS = 4500;

/** A new task goes on top; a known one is replaced in place. */
export function applyTaskUpdate(
  tasks: readonly TransferTask[],
  task: TransferTask,
): TransferTask[] {
  const i = tasks.findIndex((t) => t.id === task.id);
  if (i < 0) return [task, ...tasks];
  const next = tasks.slice();
  next[i] = task;
  return next;
}

const FRESH_START: ReadonlySet<string> = new Set(["completed", "failed", "cancelled", "skipped"]);

/**
 * A report of a task as the page keeps it: its bytes never fall back within
 * one attempt (an upload whose request stalled sends its last chunk again
 * and counts it from the chunk's start), and it carries when the bytes last
 * grew, so a row counts a stall from the last new byte and not from the last
 * report. A task tried again after it ended starts a fresh count.
 */
export function markProgress(known: TransferTask | undefined, task: TransferTask): TransferTask {
  const furthest = known && !FRESH_START.has(known.status) ? known.transferredBytes : -1;
  if (task.transferredBytes > furthest)
    return { ...task, movedAtMs: task.updatedAt, resending: false };
  return {
    ...task,
    transferredBytes: furthest,
    movedAtMs: known?.movedAtMs ?? known?.updatedAt ?? task.updatedAt,
    resending: task.transferredBytes < furthest,
  };
}

export function isIdleStats(s: TransferStats): boolean {
  return (
    s.totalUploadBps === 0 &&
    s.totalDownloadBps === 0 &&
    s.activeUploads === 0 &&
    s.activeDownloads === 0 &&
    s.queuedCount === 0
  );
}

/**
 * Whether a stats payload is taken, given the previous one received (shown or
 * not): a tick that repeats the last one (its time aside) changes nothing,
 * whether a stalled transfer still counts as running or nothing runs.
 */
export function statsChanged(previous: TransferStats | null, next: TransferStats): boolean {
  return !(
    previous &&
    previous.activeUploads === next.activeUploads &&
    previous.activeDownloads === next.activeDownloads &&
    previous.totalUploadBps === next.totalUploadBps &&
    previous.totalDownloadBps === next.totalDownloadBps &&
    previous.queuedCount === next.queuedCount &&
    previous.http3Enabled === next.http3Enabled
  );
}

export interface BandwidthPoint {
  uploadBps: number;
  downloadBps: number;
}

export function appendHistory(
  history: readonly BandwidthPoint[],
  s: TransferStats,
): BandwidthPoint[] {
  return [...history, { uploadBps: s.totalUploadBps, downloadBps: s.totalDownloadBps }].slice(
    -HISTORY_LIMIT,
  );
}

export function activeCountOf(
  tasks: readonly TransferTask[],
  zipJobs: ReadonlyMap<string, ZipProgress>,
): number {
  let n = 0;
  for (const t of tasks)
    if (t.status === "queued" || t.status === "hashing" || t.status === "running") n += 1;
  for (const z of zipJobs.values()) if (z.status === "compressing") n += 1;
  return n;
}
