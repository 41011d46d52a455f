// Public share links: the clipboard text, the local history of the last 20
// links (one list for both Drive browsers) and its stored copy.
import { useSyncExternalStore } from "react";
import type { ShareLink } from "../api/types";
import { readStored, writeStored } from "../lib/storage";

export const KEY_SHARE_HISTORY = "tessavon-share-history";
export const SHARE_HISTORY_LIMIT = 20;

export type ShareRole = "reader" | "writer";

export interface ShareHistoryEntry {
  fileId: string;
  name: string;
  url: string;
  role: ShareRole;
  createdAt: number;
}

export function shareLinksText(links: readonly ShareLink[]): string {
  if (links.length === 1) return links[0].url;
  return links.map((l) => `${l.name}: ${l.url}`).join("\n");
}

export function parseShareHistory(text: string | null): ShareHistoryEntry[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const kept = value.filter((e): e is ShareHistoryEntry => {
    if (!e || typeof e !== "object" || Array.isArray(e)) return false;
    const r = e as Record<string, unknown>;
    return typeof r.fileId === "string" && typeof r.name === "string" && typeof r.url === "string";
  });
  return kept.slice(0, SHARE_HISTORY_LIMIT);
}

/** New links first, in the answer's order; older entries of the same files leave. */
export function addToHistory(
  history: readonly ShareHistoryEntry[],
  links: readonly ShareLink[],
  role: ShareRole,
  now: number,
): ShareHistoryEntry[] {
  const fresh = links.map((l) => ({
    fileId: l.fileId,
    name: l.name,
    url: l.url,
    role,
    createdAt: now,
  }));
  const ids = new Set(fresh.map((e) => e.fileId));
  return [...fresh, ...history.filter((e) => !ids.has(e.fileId))].slice(0, SHARE_HISTORY_LIMIT);
}

export function dropFromHistory(
  history: readonly ShareHistoryEntry[],
  fileIds: readonly string[],
): ShareHistoryEntry[] {
  const ids = new Set(fileIds);
  return history.filter((e) => !ids.has(e.fileId));
}

export const roleLabel = (role: string): string => (role === "writer" ? "Chỉnh sửa" : "Chỉ xem");
export const historyRoleLabel = (role: string): string =>
  role === "writer" ? "Được chỉnh sửa" : "Chỉ xem";

// One history for the whole page. Every change is made on the current list,
// so a change made in one tab never drops an entry the other tab added.
type Listener = (history: readonly ShareHistoryEntry[]) => void;
let current: ShareHistoryEntry[] | null = null;
const listeners = new Set<Listener>();

export function shareHistory(): readonly ShareHistoryEntry[] {
  if (current === null) current = parseShareHistory(readStored(KEY_SHARE_HISTORY));
  return current;
}

export function updateShareHistory(
  change: (history: readonly ShareHistoryEntry[]) => ShareHistoryEntry[],
): void {
  current = change(shareHistory());
  writeStored(KEY_SHARE_HISTORY, JSON.stringify(current));
  for (const l of Array.from(listeners)) l(current);
}

export function subscribeShareHistory(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The history as a component reads it, renewed on every change. */
export function useShareHistory(): readonly ShareHistoryEntry[] {
  return useSyncExternalStore(
    (onChange) => subscribeShareHistory(onChange),
    shareHistory,
    shareHistory,
  );
}
