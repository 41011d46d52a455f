// How far the Drive listings being read have got, as "drive:list_progress"
// tells it page by page, under the id the listing was asked with.
import { eventStore } from "../lib/eventStore";

export interface ListProgress {
  listingId: string;
  pages: number;
  items: number;
}

export const listProgressStore = eventStore<ReadonlyMap<string, ListProgress>, ListProgress>(
  "drive:list_progress",
  new Map(),
  (progress, payload) =>
    payload && typeof payload.listingId === "string" && typeof payload.items === "number"
      ? new Map(progress).set(payload.listingId, payload)
      : progress,
);

/** A listing that ended (or starts again) has nothing to show any more. */
export function forgetListProgress(listingId: string): void {
  listProgressStore.update((progress) => {
    if (!progress.has(listingId)) return progress;
    const next = new Map(progress);
    next.delete(listingId);
    return next;
  });
}

/** "Đang tải danh sách… đã đọc 3 trang, 1.500 mục" once a page has come. */
export function listProgressText(progress: ListProgress | null | undefined): string {
  const base = "Đang tải danh sách từ Google Drive...";
  if (!progress || progress.pages <= 0) return base;
  return `${base} đã đọc ${progress.pages} trang, ${progress.items.toLocaleString("vi-VN")} mục`;
}
