// The shell's state rules that do not need the page.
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

export function parseActiveTab(stored: string | null): TabId {
  return TAB_IDS.includes(stored as TabId) ? (stored as TabId) : "transfers";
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

/** Ctrl+1 … Ctrl+4 open the four screens in the sidebar's order; null for any other key. */
export function tabForShortcut(
  e: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">,
): TabId | null {
  if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey) return null;
  const n = Number(e.key);
  return Number.isInteger(n) && n >= 1 && n <= TAB_IDS.length ? TAB_IDS[n - 1] : null;
}
