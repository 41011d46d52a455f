// The shell's state rules that do not need the page.
import type { TransferStats, TransferTask, ZipProgress } from "../api/types";
import type { TabId } from "../appearance/brand";
import { TAB_IDS } from "../appearance/brand";

export const KEY_ACTIVE_TAB = "tessavon-active-tab";
export const KEY_SIDEBAR_COLLAPSED = "tessavon-sidebar-collapsed";

/** What a drop onto the window says while no account is signed in. */
export const SIGNED_OUT_DROP_TEXT =
  "Chưa đăng nhập Google Drive: các tệp vừa thả chưa được tải lên. Hãy đăng nhập rồi thả lại.";
/** What the drop overlay promises while signed out: the drop will upload nothing. */
export const SIGNED_OUT_OVERLAY_TEXT =
  "Chưa đăng nhập Google Drive: thả vào đây sẽ không tải lên gì. Hãy đăng nhập trước.";
export const HISTORY_LIMIT = 60;
export const ZIP_CANCELLED_REMOVE_MS = 2500;
export const ZIP_COMPLETED_REMOVE_MS = 4500;

export function parseActiveTab(stored: string | null): TabId {
  return TAB_IDS.includes(stored as TabId) ? (stored as TabId) : "transfers";
}

/** A new task goes on top; a known one is replaced in place. */
export function applyTaskUpdate(
  tasks: readonly TransferTask[],
  task: TransferTask,
): TransferTask[] {
  const i = tasks.findIndex((t) => t.id === task.id);
  if (i < 0) return [task, ...tasks];
  const next = tasks.slice();
  next[i] = task;
  return next;
}

export function isIdleStats(s: TransferStats): boolean {
  return (
    s.totalUploadBps === 0 &&
    s.totalDownloadBps === 0 &&
    s.activeUploads === 0 &&
    s.activeDownloads === 0 &&
    s.queuedCount === 0
  );
}

/**
 * Whether a stats payload is taken, given the previous one received (shown or
 * not): a tick that repeats the last one (its time aside) changes nothing,
 * whether a stalled transfer still counts as running or nothing runs.
 */
export function statsChanged(previous: TransferStats | null, next: TransferStats): boolean {
  return !(
    previous &&
    previous.activeUploads === next.activeUploads &&
    previous.activeDownloads === next.activeDownloads &&
    previous.totalUploadBps === next.totalUploadBps &&
    previous.totalDownloadBps === next.totalDownloadBps &&
    previous.queuedCount === next.queuedCount &&
    previous.http3Enabled === next.http3Enabled
  );
}

export interface BandwidthPoint {
  uploadBps: number;
  downloadBps: number;
}

export function appendHistory(
  history: readonly BandwidthPoint[],
  s: TransferStats,
): BandwidthPoint[] {
  return [...history, { uploadBps: s.totalUploadBps, downloadBps: s.totalDownloadBps }].slice(
    -HISTORY_LIMIT,
  );
}

export function activeCountOf(
  tasks: readonly TransferTask[],
  zipJobs: ReadonlyMap<string, ZipProgress>,
): number {
  let n = 0;
  for (const t of tasks)
    if (t.status === "queued" || t.status === "hashing" || t.status === "running") n += 1;
  for (const z of zipJobs.values()) if (z.status === "compressing") n += 1;
  return n;
}

export interface DriveFolderRef {
  id: string;
  name: string;
  pathLabel: string;
}

export const MY_DRIVE: Readonly<DriveFolderRef> = Object.freeze({
  id: "root",
  name: "Drive của tôi",
  pathLabel: "Drive của tôi",
});

export function dropTarget(
  activeTab: TabId,
  current: DriveFolderRef,
): { id: string; name: string } {
  return activeTab === "drive"
    ? { id: current.id, name: current.name }
    : { id: "root", name: "Drive của tôi" };
}

export function dropToastText(count: number, targetName: string): string {
  return `Đã thêm ${count} mục vào hàng đợi tải lên "${targetName}"`;
}

/** The sidebar shortcut as this platform's keyboard names it. */
export function sidebarShortcutLabel(mac: boolean): string {
  return mac ? "Cmd+Opt+S" : "Ctrl+Alt+S";
}

/** Ctrl+Alt+S or Cmd+Alt+S. */
export function isSidebarShortcut(
  e: Pick<KeyboardEvent, "key" | "altKey" | "ctrlKey" | "metaKey">,
): boolean {
  return (e.key === "s" || e.key === "S") && e.altKey && (e.ctrlKey || e.metaKey);
}

export function isMacPlatform(platform: string, userAgent: string): boolean {
  return /mac|iphone|ipad|ipod/i.test(platform || userAgent);
}
