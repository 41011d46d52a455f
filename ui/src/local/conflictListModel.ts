// What the list of files a pair left alone shows while a person settles
// them: each settled file keeps its place, now saying what was done, so the
// next file's buttons never slide under a pointer that just pressed; files
// found later go at the end. A new run of the pair starts the list afresh.
import type { SyncChoice, SyncConflict, SyncSettled } from "../api/types";

/**
 * A file settled (or being settled) while the list was open. `height` is the
 * row's height when the choice was pressed: the row keeps at least that, so
 * nothing below it moves up.
 */
export type Settled =
  | { kind: "settling"; choice: SyncChoice; height?: number }
  | { kind: "done"; answer: SyncSettled; restored: boolean; height?: number };

export type ConflictRow =
  | { kind: "open"; path: string; conflict: SyncConflict }
  | { kind: "settled"; path: string; settled: Settled };

/**
 * The rows in the order they had (`order`), a settled file where it was,
 * a file neither open nor settled here dropped, and new files last.
 */
export function arrangeRows(
  order: readonly string[],
  open: readonly SyncConflict[],
  settled: ReadonlyMap<string, Settled>,
): ConflictRow[] {
  const byPath = new Map(open.map((c) => [c.path, c]));
  const rows: ConflictRow[] = [];
  const placed = new Set<string>();
  const place = (path: string) => {
    if (placed.has(path)) return;
    const done = settled.get(path);
    const conflict = byPath.get(path);
    // A file being settled shows as settling even while its record is still open.
    if (done) rows.push({ kind: "settled", path, settled: done });
    else if (conflict) rows.push({ kind: "open", path, conflict });
    else return;
    placed.add(path);
  };
  order.forEach(place);
  open.forEach((c) => place(c.path));
  return rows;
}

/** The open file to offer next after `path` was settled: the one below it, else the one above. */
export function nextOpenPath(rows: readonly ConflictRow[], path: string): string | null {
  const at = rows.findIndex((r) => r.path === path);
  const below = rows.slice(at + 1).find((r) => r.kind === "open");
  if (below) return below.path;
  const above = rows
    .slice(0, Math.max(at, 0))
    .reverse()
    .find((r) => r.kind === "open");
  return above?.path ?? null;
}

const SETTLING_TEXT: Record<SyncChoice, string> = {
  keepBoth: "Đang giữ cả hai...",
  useDrive: "Đang lấy bản trên Drive...",
  useMine: "Đang gửi bản của bạn...",
};

/** What a choice did, in a sentence a person reads once. */
export function settledText(settled: Settled): string {
  if (settled.kind === "settling") return SETTLING_TEXT[settled.choice];
  const { answer, restored } = settled;
  const copy = answer.conflictCopy;
  switch (answer.choice) {
    case "keepBoth":
      return copy
        ? `Đã giữ cả hai: tệp trên Drive giữ nguyên; bản trên máy nằm cạnh nó trên Drive với tên "${copy}".`
        : "Đã giữ cả hai: tệp trên Drive giữ nguyên.";
    case "useDrive":
      return copy
        ? `Đã chọn bản trên Drive: đang tải về máy này thay tệp trên máy; bản trên máy được giữ lại cạnh nó với tên "${copy}".`
        : "Đã chọn bản trên Drive: đang tải về máy này.";
    case "useMine": {
      const sent = "Đã chọn bản của bạn: tệp trên máy đang được gửi lên Drive thành phiên bản mới";
      if (!copy) return `${sent}.`;
      if (!answer.trashedCopyId)
        return `${sent}; bản sao "${copy}" vẫn còn trên Drive, hãy xóa nếu không cần.`;
      return restored
        ? `${sent}; bản sao "${copy}" đã được lấy lại từ thùng rác.`
        : `${sent}; bản sao "${copy}" (cùng nội dung) đã được chuyển vào thùng rác của Drive.`;
    }
  }
}

/** Whether the outcome offers to bring the trashed copy back. */
export function canRestoreCopy(settled: Settled): settled is Extract<Settled, { kind: "done" }> {
  return settled.kind === "done" && !!settled.answer.trashedCopyId && !settled.restored;
}
