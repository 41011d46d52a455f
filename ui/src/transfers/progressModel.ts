// The queue's totals and the words for what does not move: the total
// progress, the time left, and what a stalled row says it waits for.
import type { TransferStats, TransferTask } from "../api/types";
import { formatBytes, formatEta, type TransferStatus } from "../lib/format";
import { awaitsDrive, isDone } from "./transfersModel";
import { clockText, durationText, isWaiting } from "./waitModel";

export interface TotalProgress {
  count: number;
  done: number;
  total: number;
  moved: number;
  percent: number;
  /** Failed or cancelled tasks: left out of the rest, they will not come unless tried again. */
  left: number;
}

export function totalProgress(tasks: readonly TransferTask[]): TotalProgress {
  let total = 0;
  let done = 0;
  let moved = 0;
  let left = 0;
  for (const t of tasks) {
    if (t.status === "failed" || t.status === "cancelled") {
      left += 1;
      continue;
    }
    total += t.totalBytes;
    if (isDone(t.status)) {
      done += 1;
      moved += t.totalBytes;
    } else {
      moved += Math.min(t.transferredBytes, t.totalBytes);
    }
  }
  const count = tasks.length - left;
  const percent =
    total > 0 ? Math.min(100, (moved / total) * 100) : count > 0 ? (done / count) * 100 : 0;
  return { count, done, total, moved, percent, left };
}

/** "Tiến độ tổng" says what it leaves out: "(không tính 1 tác vụ lỗi/đã hủy)". */
export function leftOutText(p: Pick<TotalProgress, "left">): string | null {
  return p.left > 0 ? `(không tính ${p.left} tác vụ lỗi/đã hủy)` : null;
}

/** How long a running task may move no byte before its row says what it waits for. */
export const STALL_AFTER_MS = 10_000;

/** Whether a task is held by Google (a limit or a refused request) rather than by the network. */
function waitsForGoogle(t: Pick<TransferTask, "status" | "waitReason">): boolean {
  return isWaiting(t) || (t.status === "running" && t.waitReason === "rateLimited");
}

type StallFacts = Pick<
  TransferTask,
  "direction" | "status" | "transferredBytes" | "totalBytes" | "updatedAt" | "waitReason"
> &
  Partial<Pick<TransferTask, "movedAtMs" | "resending" | "speedBps">>;

/**
 * How long a stall has lasted, in steps of 10 seconds below a minute ("20
 * giây"), then as any duration: a held row's words (and so its render)
 * change every 10 seconds, not every second, and a stall is never younger
 * than STALL_AFTER_MS.
 */
export function stallDuration(ms: number): string {
  if (ms >= 60_000) return durationText(ms);
  return `${Math.max(10, Math.floor(ms / 10_000) * 10)} giây`;
}

/** When the task's bytes last grew: a report that repeats or re-sends old bytes is no progress. */
export function lastMovedMs(t: Pick<TransferTask, "updatedAt" | "movedAtMs">): number {
  return t.movedAtMs ?? t.updatedAt;
}

/**
 * Whether a running task's row may speak of a speed and a time left: new
 * bytes are moving. A task that sends again bytes it had counted (its
 * request stalled), or whose speed is nothing, promises no time.
 */
export function isMoving(t: StallFacts): boolean {
  return t.status === "running" && !t.resending && (t.speedBps ?? 0) > 0 && !t.waitReason;
}

/**
 * A running task that has moved no new byte for a while (STALL_AFTER_MS
 * since its bytes last grew): what it waits for and for how long, instead of
 * a speed. Null while it moves, or when another line already says why it
 * waits (a limit of Google's, or Drive's answer after the last byte).
 */
export function stallText(t: StallFacts, nowMs: number): string | null {
  if (t.status !== "running" || t.waitReason || awaitsDrive(t)) return null;
  const moved = lastMovedMs(t);
  const idle = nowMs - moved;
  if (moved <= 0 || idle < STALL_AFTER_MS) return null;
  const since = stallDuration(idle);
  if (t.transferredBytes <= 0)
    return `Đang chờ Google Drive trả lời — chưa có byte nào sau ${since}`;
  return t.direction === "upload"
    ? `Đang chờ Google Drive nhận tiếp dữ liệu — không gửi được byte nào trong ${since}`
    : `Đang chờ Google Drive gửi tiếp dữ liệu — không nhận được byte nào trong ${since}`;
}

/** The stall in the place of the row's speed: "Chờ Drive nhận dữ liệu • 40 giây". */
export function stallShortText(
  t: Pick<TransferTask, "direction" | "transferredBytes" | "updatedAt" | "movedAtMs">,
  nowMs: number,
): string {
  const what =
    t.transferredBytes <= 0
      ? "Chờ Drive trả lời"
      : t.direction === "upload"
        ? "Chờ Drive nhận dữ liệu"
        : "Chờ Drive gửi dữ liệu";
  return `${what} • ${stallDuration(nowMs - lastMovedMs(t))}`;
}

export interface TimeLeft {
  count: number;
  remainingBytes: number;
  seconds: number | null;
  /** Pending tasks that wait for Google, and the earliest moment one is tried again. */
  waitingForGoogle: number;
  nextTryMs: number | null;
  /** Running tasks, and those of them that moved no byte for a while. */
  running: number;
  stalled: number;
}

const PENDING: ReadonlySet<TransferStatus> = new Set(["queued", "hashing", "running"]);

export function timeLeft(
  tasks: readonly TransferTask[],
  stats: Pick<TransferStats, "totalUploadBps" | "totalDownloadBps">,
  nowMs = Date.now(),
): TimeLeft {
  let count = 0;
  let waitingForGoogle = 0;
  let nextTryMs: number | null = null;
  let running = 0;
  let stalled = 0;
  const remaining = { upload: 0, download: 0 };
  const measured = { upload: 0, download: 0 };
  for (const t of tasks) {
    if (!PENDING.has(t.status)) continue;
    count += 1;
    remaining[t.direction] += Math.max(0, t.totalBytes - t.transferredBytes);
    if (waitsForGoogle(t)) {
      waitingForGoogle += 1;
      if (t.retryAtMs !== null && (nextTryMs === null || t.retryAtMs < nextTryMs))
        nextTryMs = t.retryAtMs;
    } else if (t.status === "running") {
      running += 1;
      if (isMoving(t)) measured[t.direction] += t.speedBps;
      if (stallText(t, nowMs) !== null) stalled += 1;
    }
  }
  const rate = {
    upload: stats.totalUploadBps > 0 ? stats.totalUploadBps : measured.upload,
    download: stats.totalDownloadBps > 0 ? stats.totalDownloadBps : measured.download,
  };
  const per = (d: "upload" | "download") =>
    remaining[d] > 0 && rate[d] > 0 ? remaining[d] / rate[d] : null;
  const up = per("upload");
  const down = per("download");
  const seconds = up !== null && down !== null ? Math.max(up, down) : (up ?? down);
  return {
    count,
    remainingBytes: remaining.upload + remaining.download,
    seconds,
    waitingForGoogle,
    nextTryMs,
    running,
    stalled,
  };
}

/**
 * The time line when no rate gives one: every task waits for Google (and
 * until when), or what runs has moved nothing for a while; null while the
 * rate is still being measured.
 */
function noRateText(t: TimeLeft, nowMs: number): string | null {
  if (t.waitingForGoogle === t.count) {
    return t.nextTryMs !== null && t.nextTryMs > nowMs
      ? `Chờ Google — thử lại lúc ${clockText(t.nextTryMs, nowMs)}`
      : "Chờ Google";
  }
  if (t.running > 0 && t.stalled === t.running) return "Chưa rõ — không có dữ liệu nào đang truyền";
  return null;
}

/** The footer's two texts: the time and, when bytes remain, what remains. */
export function timeLeftTexts(
  t: TimeLeft,
  nowMs = Date.now(),
): { time: string; remaining: string | null } {
  if (t.count === 0) return { time: "—", remaining: null };
  return {
    time:
      t.seconds === null ||
      t.waitingForGoogle === t.count ||
      (t.running > 0 && t.stalled === t.running)
        ? (noRateText(t, nowMs) ?? "Đang tính...")
        : formatEta(t.seconds),
    remaining:
      t.remainingBytes > 0 ? `Còn ${formatBytes(t.remainingBytes)} (${t.count} tác vụ)` : null,
  };
}
