// The files a pair left alone while a person settles them: each choice is
// said where it was made and the row keeps its place (see
// conflictListModel), and once the choice is done the keyboard moves on to
// the next file still waiting, never back to the page.
import { useEffect, useRef, useState } from "react";
import type { SyncChoice, SyncPair } from "../api/types";
import { arrangeRows, nextOpenPath, type Settled } from "./conflictListModel";
import type { SyncPairs } from "./useSyncPairs";

interface ListState {
  /** The run the list belongs to: a new run of the pair starts it afresh. */
  stamp: number;
  order: string[];
  settled: ReadonlyMap<string, Settled>;
}

const fresh = (stamp: number): ListState => ({ stamp, order: [], settled: new Map() });

export function useConflictList(pair: SyncPair, pairs: SyncPairs) {
  const stamp = pair.lastRun?.finishedAtMs ?? 0;
  const [state, setState] = useState<ListState>(() => fresh(stamp));
  const [focusFrom, setFocusFrom] = useState<string | null>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const current = state.stamp === stamp ? state : fresh(stamp);
  const rows = arrangeRows(current.order, pair.conflicts ?? [], current.settled);
  const busy = pairs.busy.has(pair.pairId);

  const orderKey = JSON.stringify(rows.map((r) => r.path));
  useEffect(() => {
    setState((s) => {
      const base = s.stamp === stamp ? s : fresh(stamp);
      return JSON.stringify(base.order) === orderKey
        ? base
        : { ...base, order: JSON.parse(orderKey) as string[] };
    });
  }, [orderKey, stamp]);

  const mark = (path: string, settled: Settled | null) =>
    setState((s) => {
      const base = s.stamp === stamp ? s : fresh(stamp);
      const next = new Map(base.settled);
      if (settled) next.set(path, settled);
      else next.delete(path);
      return { ...base, settled: next };
    });

  // Once the buttons are back (the pair is no longer busy), the next file's
  // first choice takes the focus; with none left, the line saying what was done.
  useEffect(() => {
    if (focusFrom === null || busy) return;
    const list = listRef.current;
    setFocusFrom(null);
    if (!list) return;
    const next = nextOpenPath(rows, focusFrom);
    for (const el of list.querySelectorAll<HTMLElement>("[data-conflict-path]")) {
      if (next !== null && el.dataset.conflictPath === next) {
        el.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
        return;
      }
      if (next === null && el.dataset.conflictPath === focusFrom) {
        el.querySelector<HTMLElement>("[data-outcome]")?.focus();
        return;
      }
    }
  }, [focusFrom, busy, rows]);

  const settle = async (path: string, choice: SyncChoice, height?: number) => {
    if (busy) return;
    mark(path, { kind: "settling", choice, height });
    const answer = await pairs.settle(pair.pairId, path, choice);
    mark(path, answer ? { kind: "done", answer, restored: false, height } : null);
    setFocusFrom(path);
  };

  const restoreCopy = async (path: string) => {
    const done = current.settled.get(path);
    if (done?.kind !== "done" || !done.answer.trashedCopyId) return;
    if (await pairs.restoreCopy(done.answer.trashedCopyId)) mark(path, { ...done, restored: true });
  };

  const open = rows.filter((r) => r.kind === "open").length;
  return { rows, open, busy, listRef, settle, restoreCopy };
}
