// What a folder sync tells the user: what it queued and matched, and what it
// left alone (folders below its depth limit, names that are not valid UTF-8,
// files Drive holds several of), so an incomplete sync never reads as a
// complete one.
import type { SyncResult } from "../api/types";
import { toast } from "../lib/toast";

export interface SyncMessage {
  kind: "success" | "info" | "error";
  text: string;
}

const NAMED_AT_MOST = 3;

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function named(paths: string[]): string {
  const shown = paths.slice(0, NAMED_AT_MOST).join(", ");
  const more = paths.length - NAMED_AT_MOST;
  return more > 0 ? `${shown} và ${more} mục khác` : shown;
}

export function syncMessages(result: SyncResult | null | undefined): SyncMessage[] {
  const queued = Number(result?.queuedCount ?? 0);
  const skipped = Number(result?.skippedCount ?? 0);
  const notEntered = strings(result?.foldersNotEntered);
  const invalid = strings(result?.invalidNames);
  const refused = strings(result?.refusedFiles);
  const messages: SyncMessage[] = [];
  if (queued > 0)
    messages.push({
      kind: "success",
      text: `Đồng bộ: đã thêm ${queued} tệp mới/thay đổi (bỏ qua ${skipped} tệp trùng)`,
    });
  else if (notEntered.length === 0 && invalid.length === 0 && refused.length === 0)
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
      text: `Chưa đồng bộ ${notEntered.length} thư mục nằm sâu quá 64 cấp: ${named(notEntered)}`,
    });
  if (invalid.length > 0)
    messages.push({
      kind: "error",
      text: `Bỏ qua ${invalid.length} mục có tên không phải UTF-8 hợp lệ (hãy đổi tên): ${named(invalid)}`,
    });
  if (refused.length > 0)
    messages.push({
      kind: "error",
      text: `Không đồng bộ ${refused.length} tệp vì Drive có nhiều tệp cùng tên: ${named(refused)}`,
    });
  return messages;
}

export function showSyncResult(result: SyncResult | null | undefined): void {
  for (const message of syncMessages(result)) toast[message.kind](message.text);
}
