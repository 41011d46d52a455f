// What the sync pairs' list says of each pair: its state, its last run in
// counts, and the files behind those counts (conflicts, edits on Drive left
// alone, refusals, uploads Drive does not show yet).
import type { SyncPair, SyncPairRun } from "../api/types";
import { formatDayTime } from "../lib/format";
import { REFUSAL_TEXTS, type RefusalReason } from "./syncSummary";

export interface RunCount {
  key: "queued" | "skipped" | "refused" | "conflict" | "changedOnDrive" | "waiting";
  label: string;
  count: number;
  /** Counts a person should look at (a conflict, a refusal). */
  warn: boolean;
}

export function runCounts(run: SyncPairRun): RunCount[] {
  const flagged = (reason: string) => run.flagged.filter((f) => f.reason === reason).length;
  return [
    { key: "queued", label: "Đã xếp hàng", count: run.queued.length, warn: false },
    { key: "skipped", label: "Bỏ qua (không đổi)", count: run.skippedCount, warn: false },
    { key: "refused", label: "Từ chối", count: run.refused.length, warn: true },
    { key: "conflict", label: "Xung đột", count: flagged("conflict"), warn: true },
    {
      key: "changedOnDrive",
      label: "Đổi trên Drive",
      count: flagged("changedOnDrive"),
      warn: true,
    },
    { key: "waiting", label: "Chờ Drive", count: run.waiting.length, warn: false },
  ];
}

/** "Lần chạy cuối: 15/12/2026 14:05 · theo thay đổi trên Drive" or "Chưa chạy lần nào". */
export function lastRunText(run: SyncPairRun | null | undefined): string {
  if (!run) return "Chưa chạy lần nào";
  const how = run.fromChangeFeed ? "theo thay đổi trên Drive" : "đọc toàn bộ thư mục Drive";
  return `Lần chạy cuối: ${formatDayTime(run.finishedAtMs)} · ${how}`;
}

export function pairStateText(pair: SyncPair): string {
  if (pair.paused) return "Tạm dừng";
  return pair.keepInSync ? "Giữ đồng bộ" : "Chạy khi bấm";
}

function refusalText(reason: string): string {
  return reason in REFUSAL_TEXTS ? REFUSAL_TEXTS[reason as RefusalReason] : reason;
}

/** One line per file the run pointed out or could not push, most urgent first. */
export function runDetails(run: SyncPairRun): string[] {
  const lines: string[] = [];
  for (const f of run.flagged)
    if (f.reason === "conflict")
      lines.push(
        `Xung đột: ${f.path} đã đổi ở cả hai phía; bản trên máy được tải lên thành "${f.conflictCopy ?? "bản sao xung đột"}", tệp trên Drive giữ nguyên.`,
      );
  for (const f of run.flagged)
    if (f.reason === "changedOnDrive")
      lines.push(`Đổi trên Drive: ${f.path} (giữ nguyên, không ghi đè).`);
  for (const r of run.refused) lines.push(`Từ chối: ${r.path} (${refusalText(r.reason)}).`);
  for (const w of run.waiting) lines.push(`Chờ Drive xác nhận: ${w}.`);
  for (const d of run.foldersNotEntered) lines.push(`Không vào thư mục: ${d}.`);
  for (const n of run.invalidNames) lines.push(`Tên không phải UTF-8 hợp lệ: ${n}.`);
  return lines;
}

/** The Drive folder's name as the page added the pair with it; else what its id says. */
export function driveFolderLabel(
  pair: Pick<SyncPair, "pairId" | "driveParentId">,
  names: Readonly<Record<string, string>>,
): string {
  const named = names[pair.pairId];
  if (named) return named;
  return pair.driveParentId === "root" ? "Drive của tôi" : `Thư mục Drive ${pair.driveParentId}`;
}

export function parseNames(stored: string | null): Record<string, string> {
  if (!stored) return {};
  try {
    const value: unknown = JSON.parse(stored);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    return Object.fromEntries(
      Object.entries(value).filter((e): e is [string, string] => typeof e[1] === "string"),
    );
  } catch {
    return {};
  }
}
