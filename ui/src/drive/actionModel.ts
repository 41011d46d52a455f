// Texts and small rules of the Drive browser's actions and dialogs.
import type { DeleteResult, DriveFile, DownloadItemInput } from "../api/types";
import { DRIVE_WEB_HOST, isSpecialId } from "./driveModel";

export const MENU_WIDTH_MARGIN = 230;
export const MENU_HEIGHT_MARGIN = 330;

/** Keeps the context menu inside the window. */
export function contextMenuPosition(
  x: number,
  y: number,
  width: number,
  height: number,
): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(x, width - MENU_WIDTH_MARGIN)),
    top: Math.max(8, Math.min(y, height - MENU_HEIGHT_MARGIN)),
  };
}

export const DELETE_PREVIEW_LIMIT = 5;

export interface DeletionTexts {
  title: string;
  text: string;
  confirm: string;
}

export function deletionTexts(
  count: number,
  removeShared: boolean,
  permanent: boolean,
  busy: boolean,
): DeletionTexts {
  if (removeShared)
    return {
      title: count === 1 ? "Gỡ khỏi Được chia sẻ" : `Gỡ ${count} mục khỏi Được chia sẻ`,
      text:
        "Thao tác này sẽ thu hồi quyền chia sẻ gắn với email của bạn để gỡ mục khỏi danh sách Được chia sẻ " +
        "(không xóa tệp gốc của người chia sẻ). Tệp chia sẻ qua link công khai cần gỡ trực tiếp trên " +
        `${DRIVE_WEB_HOST}.`,
      confirm: busy ? "Đang gỡ..." : "Gỡ khỏi Được chia sẻ",
    };
  return {
    title: count === 1 ? "Xóa mục trên Google Drive" : `Xóa ${count} mục trên Google Drive`,
    text: permanent
      ? "Các mục bên dưới sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi phục."
      : "Mặc định các mục sẽ được chuyển vào Thùng rác Google Drive (có thể khôi phục trong 30 ngày).",
    confirm: busy ? "Đang xóa..." : permanent ? "Xóa vĩnh viễn" : "Chuyển vào Thùng rác",
  };
}

export function deletionPreview(items: readonly DriveFile[]): {
  lines: string[];
  more: string | null;
} {
  const lines = items
    .slice(0, DELETE_PREVIEW_LIMIT)
    .map((f) => `${f.isFolder ? "[Thư mục]" : "[Tệp]"} ${f.name}`);
  const rest = items.length - DELETE_PREVIEW_LIMIT;
  return { lines, more: rest > 0 ? `... và ${rest} mục khác` : null };
}

export function deletionToast(count: number, removeShared: boolean, permanent: boolean): string {
  if (removeShared) return `Đã gỡ ${count} mục khỏi Được chia sẻ`;
  if (permanent) return `Đã xóa vĩnh viễn ${count} mục`;
  return `Đã chuyển ${count} mục vào Thùng rác`;
}

export function deletionFailure(count: number, first: string, removeShared: boolean): string {
  return removeShared
    ? `Không thể gỡ ${count} mục: ${first}`
    : `Không thể xóa ${count} mục: ${first}`;
}

export function downloadItems(items: readonly DriveFile[]): DownloadItemInput[] {
  return items.map((f) => ({
    fileId: f.id,
    name: f.name,
    size: f.size,
    mimeType: f.mimeType,
    md5Checksum: f.md5Checksum,
    sha256Checksum: f.sha256Checksum,
    modifiedTime: f.modifiedTime ?? undefined,
    shortcutTargetId: f.shortcutTargetId,
    isFolder: f.isFolder,
  }));
}

/** The picker's answer as a folder, or null when nothing usable was chosen. */
export function chosenFolder(answer: unknown): string | null {
  return typeof answer === "string" && answer !== "" ? answer : null;
}

export function chosenPaths(answer: unknown): string[] {
  if (typeof answer === "string") return answer === "" ? [] : [answer];
  if (Array.isArray(answer))
    return answer.filter((p): p is string => typeof p === "string" && p !== "");
  return [];
}

/** The rename needs a request only for a new, non-blank name. */
export function renameNeedsRequest(current: string, typed: string): boolean {
  const name = typed.trim();
  return name !== "" && name !== current;
}

/** The items a context-menu move or delete works on. */
export function menuTargets(
  item: DriveFile,
  selectedVisibleItems: readonly DriveFile[],
  selected: ReadonlySet<string>,
): DriveFile[] {
  return selected.has(item.id) ? selectedVisibleItems.slice() : [item];
}

export function countOf(answer: unknown, fallback: number): number {
  if (typeof answer === "number" && Number.isFinite(answer)) return answer;
  if (Array.isArray(answer)) return answer.length;
  return fallback;
}

/** The Google kinds Drive exports, by their Drive type. */
const EXPORT_KINDS: Readonly<Record<string, string>> = {
  "application/vnd.google-apps.document": "document",
  "application/vnd.google-apps.spreadsheet": "spreadsheet",
  "application/vnd.google-apps.presentation": "presentation",
  "application/vnd.google-apps.drawing": "drawing",
};

/** The export kind of a Drive item ("document", ...), or null when it is not one. */
export function exportKindOf(item: Pick<DriveFile, "mimeType" | "isFolder">): string | null {
  if (item.isFolder) return null;
  return EXPORT_KINDS[item.mimeType] ?? null;
}

/** The folder a row opens: a shortcut's target, under the shortcut's name. */
export function folderToOpen(item: Pick<DriveFile, "id" | "name" | "shortcutTargetId">): {
  id: string;
  name: string;
} {
  return { id: item.shortcutTargetId ?? item.id, name: item.name };
}

/** The items a permanent delete was refused for the user's role, which may go to the trash. */
export function trashInstead(answer: unknown, items: readonly DriveFile[]): DriveFile[] {
  const ids =
    answer && typeof answer === "object" && Array.isArray((answer as DeleteResult).trashInstead)
      ? ((answer as DeleteResult).trashInstead as unknown[])
      : [];
  return items.filter((f) => ids.includes(f.id));
}

/**
 * What a share button shares: the items it was given, else the selection,
 * else the folder open now unless it is one of the spaces (My Drive's root,
 * the trash, ...), which cannot be shared.
 */
export function shareTargets<T extends { id: string; name: string }>(
  given: readonly T[] | undefined,
  chosen: readonly T[],
  openFolder: { id: string; name: string },
): { id: string; name: string }[] {
  if (given) return given.slice();
  if (chosen.length > 0) return chosen.slice();
  return isSpecialId(openFolder.id) ? [] : [openFolder];
}
