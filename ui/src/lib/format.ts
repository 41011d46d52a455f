// Display texts of sizes, speeds, times left and file names.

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
