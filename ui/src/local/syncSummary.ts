// What a folder sync tells the user: what it queued and matched, and what it
// left alone (folders below its depth limit, names that are not valid UTF-8,
// files Drive holds several of or only a Google file or shortcut of), so an incomplete sync never reads as a
// complete one.
import type { SyncResult } from "../api/types";
import { toast } from "../lib/toast";
import { leftOutText, namedPaths } from "../lib/uploadLeftOut";

export interface SyncMessage {
  kind: "success" | "info" | "error";
  text: string;
}

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

// The files a sync left alone, with why: Drive holds several files of the
// name, or only a Google Docs/Sheets/... file or a shortcut of it.
export type RefusalReason = "severalOnDrive" | "googleFile" | "shortcut";

export const REFUSAL_TEXTS: Record<RefusalReason, string> = {
  severalOnDrive: "Drive có nhiều tệp cùng tên",
  googleFile: "trên Drive tệp cùng tên là tệp Google (Docs, Sheets, ...), không ghi đè được",
  shortcut: "trên Drive tệp cùng tên là lối tắt, không ghi đè được",
};

function refusedByReason(value: unknown): Map<RefusalReason, string[]> {
  const out = new Map<RefusalReason, string[]>();
  if (!Array.isArray(value)) return out;
  for (const entry of value) {
    if (typeof entry !== "object" || entry === null) continue;
    const { path, reason } = entry as { path?: unknown; reason?: unknown };
    if (typeof path !== "string" || typeof reason !== "string" || !(reason in REFUSAL_TEXTS))
      continue;
    const key = reason as RefusalReason;
    out.set(key, [...(out.get(key) ?? []), path]);
  }
  return out;
}

export function syncMessages(result: SyncResult | null | undefined): SyncMessage[] {
  const queued = Number(result?.queuedCount ?? 0);
  const skipped = Number(result?.skippedCount ?? 0);
  const notEntered = strings(result?.foldersNotEntered);
  const invalid = strings(result?.invalidNames);
  const refused = refusedByReason(result?.refusedFiles);
  const messages: SyncMessage[] = [];
  if (queued > 0)
    messages.push({
      kind: "success",
      text: `Đồng bộ: đã thêm ${queued} tệp mới/thay đổi (bỏ qua ${skipped} tệp trùng)`,
    });
  else if (notEntered.length === 0 && invalid.length === 0 && refused.size === 0)
    messages.push({
      kind: "info",
      text: `Thư mục đã khớp với Drive (bỏ qua ${skipped} tệp trùng nhau)`,
    });
  else
    messages.push({
      kind: "info",
      text: `Không có tệp mới để tải lên (bỏ qua ${skipped} tệp trùng nhau)`,
    });
  if (notEntered.length > 0)
    messages.push({
      kind: "error",
      text: `Chưa đồng bộ ${notEntered.length} thư mục nằm sâu quá 64 cấp: ${namedPaths(notEntered)}`,
    });
  if (invalid.length > 0)
    messages.push({
      kind: "error",
      text: leftOutText(invalid),
    });
  for (const [reason, paths] of refused)
    messages.push({
      kind: "error",
      text: `Không đồng bộ ${paths.length} tệp vì ${REFUSAL_TEXTS[reason]}: ${namedPaths(paths)}`,
    });
  return messages;
}

export function showSyncResult(result: SyncResult | null | undefined): void {
  for (const message of syncMessages(result)) toast[message.kind](message.text);
}
