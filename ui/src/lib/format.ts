// Display texts of sizes, speeds, times left, dates and file names.

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

export function formatBytes(n: number): string {
  if (typeof n !== "number" || !Number.isFinite(n) || n <= 0) return "0 B";
  const index = Math.min(4, Math.floor(Math.log(n) / Math.log(1024)));
  const value = n / 1024 ** index;
  const digits = value >= 100 || index === 0 ? 0 : 1;
  return `${value.toFixed(digits)} ${UNITS[index]}`;
}

export function formatSpeed(bps: number): string {
  if (typeof bps !== "number" || !Number.isFinite(bps) || bps <= 0) return "0 MB/s";
  if (bps < 1_048_576) return `${(bps / 1024).toFixed(0)} KB/s`;
  return `${(bps / 1_048_576).toFixed(2)} MB/s`;
}

export function formatEta(s: number | null | undefined): string {
  if (s === null || s === undefined || typeof s !== "number" || !Number.isFinite(s)) return "—";
  if (s <= 0) return "0s";
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = Math.floor(s % 60);
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${r}s`;
  return `${r}s`;
}

function when(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === "" || value === 0) return null;
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

const two = (n: number) => String(n).padStart(2, "0");

/** A day as "14/12/2026" (local time); "" when there is no valid date. */
export function formatDay(value: string | number | Date | null | undefined): string {
  const d = when(value);
  if (!d) return "";
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()}`;
}

/** A moment as "14/12/2026 07:31" (local time, 24 hours); "" when there is no valid date. */
export function formatDayTime(value: string | number | Date | null | undefined): string {
  const d = when(value);
  if (!d) return "";
  return `${formatDay(d)} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function splitExtension(name: string): { stem: string; ext: string } {
  const i = name.lastIndexOf(".");
  if (i <= 0 || i === name.length - 1) return { stem: name, ext: "" };
  return { stem: name.slice(0, i), ext: name.slice(i) };
}

export type TransferStatus =
  "queued" | "hashing" | "running" | "paused" | "completed" | "failed" | "cancelled" | "skipped";

export const statusLabels: Readonly<Record<TransferStatus, string>> = Object.freeze({
  queued: "Đang chờ",
  hashing: "Đang kiểm tra MD5",
  running: "Đang truyền",
  paused: "Tạm dừng",
  completed: "Hoàn tất",
  failed: "Lỗi",
  cancelled: "Đã hủy",
  skipped: "Bỏ qua (trùng MD5)",
});
