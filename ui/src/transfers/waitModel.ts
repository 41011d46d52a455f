// Texts for the states in which Google, not an error, holds a transfer or an
// account: the daily upload limit, a full Drive, a file's download quota, a
// slowed-down account, and an account that must sign in again.
import type { AccountLimits, DriveLimits, TransferTask, WaitReason } from "../api/types";

export const waitReasonLabels: Readonly<Record<WaitReason, string>> = Object.freeze({
  uploadCap: "Đã chạm giới hạn tải lên trong ngày của Google",
  storageFull: "Google Drive đã đầy",
  downloadQuota: "Tệp đã vượt hạn mức tải xuống của Google",
  rateLimited: "Google đang giới hạn tốc độ",
  signIn: "Cần đăng nhập lại tài khoản",
});

/** "Cần đăng nhập lại tài khoản an@example.com": the task waits for its account's sign-in. */
export function signInText(account: string): string {
  return `${waitReasonLabels.signIn} ${account || "Google"}`;
}

/** The status chip of a waiting task: what it waits for. */
export function waitChipLabel(task: Pick<TransferTask, "waitReason">): string {
  return task.waitReason === "signIn" ? "Chờ đăng nhập" : "Chờ Google";
}

const pad = (n: number) => String(n).padStart(2, "0");

/** "14:05", or "14:05 ngày 15/12" when the time is not on the same day as `nowMs`. */
export function clockText(atMs: number, nowMs: number): string {
  const at = new Date(atMs);
  const now = new Date(nowMs);
  const time = `${pad(at.getHours())}:${pad(at.getMinutes())}`;
  const sameDay =
    at.getFullYear() === now.getFullYear() &&
    at.getMonth() === now.getMonth() &&
    at.getDate() === now.getDate();
  return sameDay ? time : `${time} ngày ${pad(at.getDate())}/${pad(at.getMonth() + 1)}`;
}

/** "40 giây", "12 phút", "3 giờ 5 phút" from milliseconds, rounded up. */
export function durationText(ms: number): string {
  const seconds = Math.max(1, Math.ceil(ms / 1000));
  if (seconds < 60) return `${seconds} giây`;
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 60) return `${minutes} phút`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h} giờ ${m} phút` : `${h} giờ`;
}

/** When a waiting thing is tried next: "tự thử lại lúc 14:05 (sau 12 phút)". */
export function retryText(retryAtMs: number | null, nowMs: number): string {
  if (retryAtMs === null) return "";
  if (retryAtMs <= nowMs) return "đang thử lại";
  return `tự thử lại lúc ${clockText(retryAtMs, nowMs)} (sau ${durationText(retryAtMs - nowMs)})`;
}

/** The wait line of a transfer row, or null when the task does not wait for Google. */
export function taskWaitText(
  task: Pick<TransferTask, "status" | "waitReason" | "retryAtMs"> &
    Partial<Pick<TransferTask, "account">>,
  nowMs: number,
): string | null {
  if (task.waitReason === "rateLimited") {
    // A job's request waits seconds for Google; the task stays running.
    if (!["queued", "hashing", "running"].includes(task.status)) return null;
    const left =
      task.retryAtMs === null || task.retryAtMs <= nowMs
        ? "đang thử lại"
        : `thử lại sau ${durationText(task.retryAtMs - nowMs)}`;
    return `${waitReasonLabels.rateLimited} — ${left}`;
  }
  if (task.status !== "queued" || !task.waitReason) return null;
  if (task.waitReason === "signIn") return signInText(task.account ?? "");
  const label = waitReasonLabels[task.waitReason] ?? task.waitReason;
  const retry = retryText(task.retryAtMs, nowMs);
  return retry ? `${label} — ${retry}` : label;
}

export function isWaiting(task: Pick<TransferTask, "status" | "waitReason">): boolean {
  return task.status === "queued" && task.waitReason !== null && task.waitReason !== undefined;
}

/** Sizes in Drive's decimal units (1 GB = 10^9 bytes), as its daily upload limit is counted. */
export function formatGB(bytes: number): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = Math.max(0, Number.isFinite(bytes) ? bytes : 0);
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1;
  return `${value.toFixed(digits)} ${units[unit]}`;
}

/** The limits entry of `email` (the active account when absent). */
export function limitsOf(limits: DriveLimits | null, email?: string | null): AccountLimits | null {
  if (!limits) return null;
  const account = email ?? limits.activeAccount;
  return limits.accounts.find((a) => a.account === account) ?? null;
}

export interface LimitLine {
  kind: "ledger" | "parked" | "full" | "throttled";
  text: string;
}

/** The sidebar's lines for one account, in the order they are shown. */
export function accountLimitLines(
  entry: AccountLimits | null,
  capBytes: number,
  nowMs: number,
  driveFull: boolean,
): LimitLine[] {
  const lines: LimitLine[] = [];
  if (!entry) return lines;
  lines.push({
    kind: "ledger",
    text: `Đã tải lên hôm nay: ${formatGB(entry.uploadedBytes)} / ${formatGB(capBytes)}`,
  });
  if (entry.waitReason === "uploadCap") {
    lines.push({
      kind: "parked",
      text: `Google tạm ngừng nhận tệp tải lên — ${retryText(entry.retryAtMs, nowMs)}`,
    });
  }
  if (entry.waitReason === "storageFull") {
    const at = entry.retryAtMs !== null && entry.retryAtMs > nowMs;
    lines.push({
      kind: "full",
      text: at
        ? `Google Drive đã đầy — tệp tải lên chờ đến khi có chỗ (kiểm tra lại lúc ${clockText(entry.retryAtMs ?? nowMs, nowMs)})`
        : "Google Drive đã đầy — đang kiểm tra lại dung lượng",
    });
  } else if (driveFull) {
    lines.push({ kind: "full", text: "Google Drive đã đầy" });
  }
  if (entry.throttledUntilMs !== null && entry.throttledUntilMs > nowMs) {
    lines.push({
      kind: "throttled",
      text: `Google đang giới hạn tốc độ, thử lại sau ${durationText(entry.throttledUntilMs - nowMs)}`,
    });
  }
  return lines;
}
