// What the sync pairs' list says of each pair: its state, its last run in
// counts, and the files behind those counts (conflicts, edits on Drive left
// alone, refusals, uploads Drive does not show yet).
import type { SyncChoice, SyncConflict, SyncPair, SyncPairRun } from "../api/types";
import { formatDayTime } from "../lib/format";
import { REFUSAL_TEXTS, type RefusalReason } from "./syncSummary";

export interface RunCount {
  key: "queued" | "skipped" | "refused" | "conflict" | "changedOnDrive" | "waiting";
  label: string;
  count: number;
  /** Counts a person should look at (a conflict, a refusal). */
  warn: boolean;
}

/**
 * The last run's counts; a file it pointed out counts only while it is still
 * left for a person (`open`, the pair's conflicts), so a settled file leaves
 * nothing red behind.
 */
export function runCounts(run: SyncPairRun, open?: readonly SyncConflict[]): RunCount[] {
  const left = open ? new Set(open.map((c) => c.path)) : null;
  const flagged = (reason: string) =>
    run.flagged.filter((f) => f.reason === reason && (!left || left.has(f.path))).length;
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

/** The choices for a file a pair left alone, in the order offered. */
export const SETTLE_CHOICES: readonly { choice: SyncChoice; label: string; hint: string }[] = [
  {
    choice: "keepBoth",
    label: "Giữ cả hai",
    hint: "Tệp trên Drive giữ nguyên; bản trên máy nằm cạnh nó trên Drive dưới tên bản sao.",
  },
  {
    choice: "useDrive",
    label: "Dùng bản trên Drive",
    hint: "Tải bản trên Drive về thay tệp trên máy; bản trên máy được giữ lại cạnh nó dưới tên bản sao.",
  },
  {
    choice: "useMine",
    label: "Dùng bản của tôi",
    hint: "Gửi tệp trên máy lên thành phiên bản mới của tệp trên Drive.",
  },
];

/**
 * Where "Mở trên Drive" goes for a kept file: its folder on Drive's web site,
 * where the file and its copy sit side by side. Only a well-formed Drive id
 * makes an address.
 */
export function conflictFolderUrl(c: SyncConflict): string | null {
  const id = c.driveFolderId;
  return id && /^[A-Za-z0-9_-]+$/.test(id) ? `https://drive.google.com/drive/folders/${id}` : null;
}

/** What a kept file is, in a line. */
export function conflictText(c: SyncConflict): string {
  if (c.reason === "conflict")
    return c.conflictCopy
      ? `Đổi ở cả hai phía; bản trên máy đã lên Drive thành "${c.conflictCopy}".`
      : "Đổi ở cả hai phía.";
  return "Đổi trên Drive; tệp trên máy chưa đổi.";
}

/** Where a pair's changes go, said where a person decides. */
export const DIRECTION_NAME = "Chỉ tải lên";
export const DIRECTION_TEXT =
  "thay đổi trên máy được đưa lên Drive; tệp xóa trên máy vẫn còn trên Drive; tệp đổi tên trên máy được đổi tên trên Drive, không gửi lại.";

/** How many names of each kind the preview shows before "và N tệp khác". */
export const PREVIEW_NAMES = 3;

/** What the first run of a new pair will do, in a sentence whose words say which way things go. */
export function previewText(run: SyncPairRun): string {
  const conflicts = run.flagged.filter((f) => f.reason === "conflict").length;
  const parts = [`gửi ${run.queued.length} tệp từ máy này lên Drive`];
  const adopted = run.adopted?.length ?? 0;
  if (adopted > 0) parts.push(`không gửi lại ${adopted} tệp Drive đã có cùng nội dung`);
  if (conflicts > 0)
    parts.push(`gửi ${conflicts} tệp trùng tên lên Drive thành bản sao bên cạnh tệp trên Drive`);
  if (run.refused.length > 0) parts.push(`bỏ qua ${run.refused.length} tệp`);
  return `Lần chạy đầu sẽ ${parts.join(", ")}; không tải gì từ Drive về máy này.`;
}

export interface PreviewGroup {
  key: "queued" | "adopted" | "conflict" | "refused";
  label: string;
  /** The first few names, in the run's order. */
  names: string[];
  /** How many more the group holds. */
  more: number;
}

/** The files behind the preview's sentence, the first few of each kind. */
export function previewGroups(run: SyncPairRun): PreviewGroup[] {
  const group = (key: PreviewGroup["key"], label: string, all: string[]): PreviewGroup => ({
    key,
    label,
    names: all.slice(0, PREVIEW_NAMES),
    more: Math.max(0, all.length - PREVIEW_NAMES),
  });
  return [
    group("queued", "Gửi lên Drive", run.queued),
    group("adopted", "Đã có trên Drive, không gửi lại", run.adopted ?? []),
    group(
      "conflict",
      "Trùng tên với tệp khác trên Drive, lên Drive thành bản sao",
      run.flagged.filter((f) => f.reason === "conflict").map((f) => f.path),
    ),
    group(
      "refused",
      "Bỏ qua",
      run.refused.map((r) => r.path),
    ),
  ].filter((g) => g.names.length > 0);
}

/** "a.txt, b.txt, c.txt và 4 tệp khác". */
export function namesText(group: PreviewGroup): string {
  const listed = group.names.join(", ");
  return group.more > 0 ? `${listed} và ${group.more} tệp khác` : listed;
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
  for (const r of run.renamed ?? []) lines.push(`Đổi tên trên Drive: ${r.from} → ${r.to}.`);
  for (const w of run.waiting) lines.push(`Chờ Drive xác nhận: ${w}.`);
  for (const d of run.foldersNotEntered) lines.push(`Không vào thư mục: ${d}.`);
  for (const n of run.invalidNames) lines.push(`Tên không phải UTF-8 hợp lệ: ${n}.`);
  // The engine words these lines itself ("Tên trên Drive không dùng được làm tên tệp: …").
  for (const line of run.unusableDriveNames ?? []) lines.push(line);
  return lines;
}

/**
 * Where the pair's Drive folder is, as the engine read it ("Drive của tôi/A/B"); for a pair
 * stored before that, the name the page added it with, else what its id says.
 */
export function driveFolderLabel(
  pair: Pick<SyncPair, "pairId" | "driveParentId" | "driveFolderPath">,
  names: Readonly<Record<string, string>>,
): string {
  if (pair.driveFolderPath) return pair.driveFolderPath;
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
