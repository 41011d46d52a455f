// The rules of the transfers screen that do not need the page: counters,
// filtering and sorting, the bandwidth chart's paths, the details of one row
// and of one ZIP job card (the totals and the time left: progressModel.ts).
import type { TransferTask } from "../api/types";
import type { CommandName } from "../ipc/backendNames.generated";
import { formatBytes, type TransferStatus } from "../lib/format";
import { compareNames } from "../lib/sortOrder";

export type FilterTab = "all" | "active" | "completed" | "failed";
export type DirectionFilter = "all" | "upload" | "download";
export type SortKey = "queue" | "newest" | "size_desc" | "progress_desc" | "name_asc";
/** A bulk action is named by the command it calls: what a read-only token may press follows from it. */
export type BulkAction = Extract<
  CommandName,
  | "retry_failed"
  | "resume_interrupted"
  | "pause_all"
  | "resume_all"
  | "cancel_all"
  | "clear_finished"
>;

export const DEFAULT_SORT: SortKey = "queue";
export const SPEED_LIMIT_CHOICES: readonly number[] = [0, 5, 15, 30, 60];
export const MULTIPART_LIMIT_BYTES = 5_242_880;

const ACTIVE: ReadonlySet<TransferStatus> = new Set(["queued", "hashing", "running", "paused"]);
const COMPLETED: ReadonlySet<TransferStatus> = new Set(["completed", "skipped"]);
const FAILED: ReadonlySet<TransferStatus> = new Set(["failed", "cancelled"]);
const CANCELLABLE: ReadonlySet<TransferStatus> = new Set([
  "queued",
  "hashing",
  "running",
  "paused",
  "failed",
]);
const PAUSABLE: ReadonlySet<TransferStatus> = new Set(["queued", "hashing", "running"]);
const CLEARABLE: ReadonlySet<TransferStatus> = new Set(["completed", "skipped", "cancelled"]);

export interface Counters {
  all: number;
  active: number;
  completed: number;
  failed: number;
  onlyFailed: number;
  cancellable: number;
  pausable: number;
  paused: number;
  // Paused by the engine's stop rather than by a person.
  interrupted: number;
  clearable: number;
}

/** The row's label for a task the engine's stop paused. */
export const HELD_BY_RESTART_LABEL = "Dừng khi khởi động lại";

/** Whether the task was paused by the engine's stop rather than by a person. */
export function heldByRestart(t: Pick<TransferTask, "status" | "pausedBy">): boolean {
  return t.status === "paused" && t.pausedBy === "restart";
}

export function countTasks(tasks: readonly TransferTask[]): Counters {
  const c: Counters = {
    all: 0,
    active: 0,
    completed: 0,
    failed: 0,
    onlyFailed: 0,
    cancellable: 0,
    pausable: 0,
    paused: 0,
    interrupted: 0,
    clearable: 0,
  };
  for (const t of tasks) {
    const s = t.status;
    c.all += 1;
    if (ACTIVE.has(s)) c.active += 1;
    if (COMPLETED.has(s)) c.completed += 1;
    if (FAILED.has(s)) c.failed += 1;
    if (s === "failed") c.onlyFailed += 1;
    if (CANCELLABLE.has(s)) c.cancellable += 1;
    if (PAUSABLE.has(s)) c.pausable += 1;
    if (s === "paused") c.paused += 1;
    if (heldByRestart(t)) c.interrupted += 1;
    if (CLEARABLE.has(s)) c.clearable += 1;
  }
  return c;
}

export function inFilterTab(tab: FilterTab, status: TransferStatus): boolean {
  switch (tab) {
    case "active":
      return ACTIVE.has(status);
    case "completed":
      return COMPLETED.has(status);
    case "failed":
      return FAILED.has(status);
    default:
      return true;
  }
}

export function progressRatio(t: Pick<TransferTask, "transferredBytes" | "totalBytes">): number {
  return t.totalBytes > 0 ? t.transferredBytes / t.totalBytes : 0;
}

export interface QueueFilters {
  tab: FilterTab;
  direction: DirectionFilter;
  search: string;
  sort: SortKey;
}

// The queue's own order: what runs or waits first, then what waits for the
// user, then what ended; inside a group the order the tasks were queued in,
// so a row does not move while its progress changes.
const QUEUE_GROUP: Readonly<Record<TransferStatus, number>> = {
  running: 0,
  hashing: 0,
  queued: 0,
  paused: 1,
  failed: 2,
  cancelled: 3,
  completed: 3,
  skipped: 3,
};

function queueOrder(a: TransferTask, b: TransferTask): number {
  return (
    (QUEUE_GROUP[a.status] ?? 3) - (QUEUE_GROUP[b.status] ?? 3) ||
    a.createdAt - b.createdAt ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
  );
}

/** The rows shown, in their order; ties keep the list's own order (newest first). */
export function filterAndSort(tasks: readonly TransferTask[], f: QueueFilters): TransferTask[] {
  const needle = f.search.trim().toLowerCase();
  const kept = tasks.filter(
    (t) =>
      inFilterTab(f.tab, t.status) &&
      (f.direction === "all" || t.direction === f.direction) &&
      (needle === "" ||
        t.fileName.toLowerCase().includes(needle) ||
        t.localPath.toLowerCase().includes(needle)),
  );
  switch (f.sort) {
    case "queue":
      return kept.sort(queueOrder);
    case "size_desc":
      return kept.sort((a, b) => b.totalBytes - a.totalBytes);
    case "progress_desc":
      return kept.sort((a, b) => progressRatio(b) - progressRatio(a));
    case "name_asc":
      return kept.sort((a, b) => compareNames(a.fileName, b.fileName));
    default:
      return kept;
  }
}

export function filtersSet(f: Pick<QueueFilters, "direction" | "search" | "sort">): boolean {
  return f.direction !== "all" || f.search.trim() !== "" || f.sort !== DEFAULT_SORT;
}

// Bandwidth chart, in its own units: 340 wide, 68 high.
export const CHART_WIDTH = 340;
export const CHART_HEIGHT = 68;
export const CHART_MIN_MAX = 1_048_576;
export const CHART_GRID_Y: readonly number[] = [22.4, 44.9];

export interface ChartPoint {
  uploadBps: number;
  downloadBps: number;
}

export interface ChartPaths {
  max: number;
  uploadLine: string;
  downloadLine: string;
  uploadArea: string;
  downloadArea: string;
}

const fixed1 = (n: number) => n.toFixed(1);

function linePath(values: readonly number[], max: number): string {
  const y = (v: number) => CHART_HEIGHT - (v / max) * 58 - 4;
  if (values.length === 1) {
    const h = fixed1(y(values[0]));
    return `M${fixed1(0)},${h} L${fixed1(CHART_WIDTH)},${h}`;
  }
  const n = values.length;
  return values
    .map((v, i) => `${i === 0 ? "M" : "L"}${fixed1((i / (n - 1)) * CHART_WIDTH)},${fixed1(y(v))}`)
    .join(" ");
}

function areaPath(line: string): string {
  return `${line} L${fixed1(CHART_WIDTH)},${fixed1(CHART_HEIGHT)} L${fixed1(0)},${fixed1(CHART_HEIGHT)} Z`;
}

export function chartPaths(history: readonly ChartPoint[]): ChartPaths {
  const points = history.length > 0 ? history : [{ uploadBps: 0, downloadBps: 0 }];
  let max = CHART_MIN_MAX;
  for (const p of points) max = Math.max(max, p.uploadBps, p.downloadBps);
  const uploadLine = linePath(
    points.map((p) => p.uploadBps),
    max,
  );
  const downloadLine = linePath(
    points.map((p) => p.downloadBps),
    max,
  );
  return {
    max,
    uploadLine,
    downloadLine,
    uploadArea: areaPath(uploadLine),
    downloadArea: areaPath(downloadLine),
  };
}

export function isDone(status: TransferStatus): boolean {
  return COMPLETED.has(status);
}

// One row.
/**
 * An upload whose bytes have all been sent and that waits for Drive to answer
 * with the file. One whose request waits out a rate limit was refused and is
 * sent again: its row shows that wait instead.
 */
export function awaitsDrive(
  t: Pick<TransferTask, "direction" | "status" | "transferredBytes" | "totalBytes"> &
    Partial<Pick<TransferTask, "waitReason">>,
): boolean {
  return (
    t.direction === "upload" &&
    t.status === "running" &&
    !t.waitReason &&
    t.totalBytes > 0 &&
    t.transferredBytes >= t.totalBytes
  );
}

export const AWAITING_DRIVE_LABEL = "Chờ Drive xác nhận";
export const AWAITING_DRIVE_TEXT = "Đã gửi hết, đang chờ Google Drive xác nhận tệp…";

export function rowPercent(
  t: Pick<TransferTask, "transferredBytes" | "totalBytes" | "status">,
): number {
  if (t.totalBytes > 0) return Math.min(100, (t.transferredBytes / t.totalBytes) * 100);
  return isDone(t.status) ? 100 : 0;
}

/** A Google Docs, Sheets, Slides or Drawings file: exported, its size known only at the end. */
export function isExportDownload(
  t: Partial<Pick<TransferTask, "direction" | "mimeType">>,
): boolean {
  return (
    t.direction === "download" &&
    typeof t.mimeType === "string" &&
    t.mimeType.startsWith("application/vnd.google-apps.")
  );
}

export function rowSizeText(
  t: Pick<TransferTask, "transferredBytes" | "totalBytes" | "status"> &
    Partial<Pick<TransferTask, "direction" | "mimeType">>,
): string {
  if (isDone(t.status)) return formatBytes(t.totalBytes);
  if (isExportDownload(t))
    return `${formatBytes(t.transferredBytes)} (kích thước chỉ biết khi xuất xong)`;
  return `${formatBytes(t.transferredBytes)} / ${formatBytes(t.totalBytes)} (${rowPercent(t).toFixed(0)}%)`;
}

export function rowTags(
  t: Pick<
    TransferTask,
    "direction" | "protocol" | "activeStreams" | "chunkSizeBytes" | "totalBytes" | "resumableUri"
  >,
): string[] {
  const tags = [t.protocol];
  if (t.direction === "download") tags.push(`${t.activeStreams} luồng`);
  else if (t.chunkSizeBytes > 0)
    tags.push(
      t.totalBytes <= MULTIPART_LIMIT_BYTES && !t.resumableUri
        ? "Multipart"
        : `Khối ${formatBytes(t.chunkSizeBytes)}`,
    );
  return tags;
}

export type RowButton = "pause" | "resume" | "share" | "reveal" | "cancel" | "remove";

/** The row's buttons, in their order. */
export function rowButtons(
  t: Pick<TransferTask, "status" | "direction" | "driveFileId"> &
    Partial<Pick<TransferTask, "waitReason">>,
): RowButton[] {
  const s = t.status;
  const out: RowButton[] = [];
  if (PAUSABLE.has(s)) out.push("pause");
  // A task that waits for Google can be tried at once.
  if (s === "paused" || s === "failed" || s === "cancelled" || (s === "queued" && t.waitReason))
    out.push("resume");
  if (isDone(s) && t.direction === "upload" && t.driveFileId) out.push("share");
  if (s === "completed") out.push("reveal");
  if (s !== "completed" && s !== "cancelled" && s !== "skipped") out.push("cancel");
  if (s === "completed" || s === "cancelled" || s === "failed" || s === "skipped")
    out.push("remove");
  return out;
}

export function segmentPercent(seg: { start: number; end: number; downloaded: number }): number {
  return Math.round(Math.min(100, (seg.downloaded / Math.max(1, seg.end - seg.start + 1)) * 100));
}

// Bulk actions.
export const BULK_ORDER: readonly BulkAction[] = [
  "retry_failed",
  "resume_interrupted",
  "pause_all",
  "resume_all",
  "cancel_all",
  "clear_finished",
];

export function bulkLabel(action: BulkAction, running: boolean, onlyFailed: number): string {
  switch (action) {
    case "retry_failed":
      return running ? "Đang thử lại..." : `Thử lại lỗi (${onlyFailed})`;
    case "resume_interrupted":
      return running ? "Đang tiếp tục..." : "Tiếp tục các tác vụ bị dừng khi khởi động lại";
    case "pause_all":
      return running ? "Đang tạm dừng..." : "Tạm dừng tất cả";
    case "resume_all":
      return running ? "Đang tiếp tục..." : "Tiếp tục tất cả";
    case "cancel_all":
      return running ? "Đang hủy..." : "Hủy tất cả";
    default:
      return running ? "Đang xóa..." : "Xóa đã xong";
  }
}

export function bulkMessage(action: BulkAction, failedAtClick: number): string {
  switch (action) {
    case "retry_failed":
      return `Đã đưa ${failedAtClick} tác vụ lỗi vào hàng đợi thử lại`;
    case "resume_interrupted":
      return "Đã tiếp tục các tác vụ bị dừng khi khởi động lại";
    case "pause_all":
      return "Đã tạm dừng tất cả tác vụ đang chạy/chờ";
    case "resume_all":
      return "Đã tiếp tục tất cả tác vụ đang tạm dừng";
    case "cancel_all":
      return "Đã hủy tất cả tác vụ đang hoạt động";
    default:
      return "Đã dọn danh sách tác vụ đã hoàn tất / đã hủy";
  }
}

/** Whether a bulk button is disabled, given the counters and the action running. */
export function bulkDisabled(action: BulkAction, c: Counters, running: BulkAction | null): boolean {
  if (running !== null) return true;
  switch (action) {
    case "retry_failed":
      return c.onlyFailed === 0;
    case "resume_interrupted":
      return c.interrupted === 0;
    case "pause_all":
      return c.pausable === 0;
    case "resume_all":
      return c.paused === 0;
    // Armed only while something runs, waits or is paused: failed tasks
    // alone are nothing a person means to cancel.
    case "cancel_all":
      return c.active === 0;
    default:
      return c.clearable === 0;
  }
}

// Quick speed limit.
export interface SpeedOption {
  value: number;
  label: string;
}

export function speedLimitOptions(current: number): SpeedOption[] {
  const label = (v: number) => (v === 0 ? "Tốc độ: Không giới hạn" : `Giới hạn: ${v} MB/s`);
  const options = SPEED_LIMIT_CHOICES.map((v) => ({ value: v, label: label(v) }));
  if (!SPEED_LIMIT_CHOICES.includes(current))
    options.unshift({ value: current, label: `Giới hạn: ${current} MB/s` });
  return options;
}

/** The value of a chosen option; one that does not read as a number counts as 0. */
export function parseSpeedChoice(raw: string): number {
  const v = Number(raw);
  return Number.isFinite(v) ? v : 0;
}

export function speedLimitToast(v: number): string {
  return v === 0 ? "Đã mở không giới hạn tốc độ truyền" : `Đã giới hạn tốc độ ở mức ${v} MB/s`;
}

/** The native dialog's answer as a list of paths (nothing chosen: empty). */
export function chosenPaths(answer: unknown): string[] {
  if (typeof answer === "string") return answer ? [answer] : [];
  if (Array.isArray(answer))
    return answer.filter((p): p is string => typeof p === "string" && p !== "");
  return [];
}

// ZIP job cards.
export interface ZipView {
  percent: number;
  badge: string;
}

export function zipView(job: Readonly<Record<string, unknown>>): ZipView {
  const processed = Number(job.processedBytes) || 0;
  const total = Number(job.totalBytes) || 0;
  const percent =
    total > 0 ? Math.min(100, (processed / total) * 100) : job.status === "completed" ? 100 : 0;
  const badge =
    job.status === "compressing"
      ? "Đang nén ngầm..."
      : job.status === "completed"
        ? "Đã đưa vào hàng đợi tải lên"
        : job.status === "cancelled"
          ? "Đã hủy nén"
          : "Nén thất bại";
  return { percent, badge };
}

export function zipProgressText(job: Readonly<Record<string, unknown>>, percent: number): string {
  const totalFiles = Number(job.totalFiles) || 0;
  const files = totalFiles > 0 ? `${Number(job.filesDone) || 0}/${totalFiles} tệp • ` : "";
  return `${files}${formatBytes(Number(job.processedBytes) || 0)} / ${formatBytes(Number(job.totalBytes) || 0)} (${percent.toFixed(1)}%)`;
}
