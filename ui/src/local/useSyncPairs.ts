// The sync pairs while their dialog is open: the list as the engine keeps
// it, and adding, running, pausing and removing a pair, one action per pair
// at a time. A failure is shown inside the dialog; the Drive folder's name is
// remembered by the page (the engine keeps only its id).
import { useCallback, useEffect, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { SyncPair } from "../api/types";
import { errorText } from "../ipc/bridge";
import { useStoredState } from "../lib/useStoredState";
import { parseNames } from "./syncPairsModel";

const KEY_SYNC_PAIR_NAMES = "tessavon-sync-pair-names";

export function useSyncPairs(open: boolean, onQueued?: () => void) {
  const [pairs, setPairs] = useState<SyncPair[] | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [names, setNames] = useStoredState(KEY_SYNC_PAIR_NAMES, parseNames, JSON.stringify);

  const reload = useCallback(async () => {
    try {
      setPairs(await commandApi.listSyncPairs());
    } catch (failure) {
      setError(errorText(failure));
      setPairs((p) => p ?? []);
    }
  }, []);

  useEffect(() => {
    if (!open) return;
    setError(null);
    void reload();
  }, [open, reload]);

  const withPair = async (pairId: string, action: () => Promise<void>) => {
    if (busy.has(pairId)) return;
    setBusy((b) => new Set(b).add(pairId));
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      // The pair's row shows the new state before its buttons come back.
      await reload();
      setBusy((b) => {
        const next = new Set(b);
        next.delete(pairId);
        return next;
      });
    }
  };

  const add = async (localDir: string, drive: { id: string; name: string }, keep: boolean) => {
    if (adding) return false;
    setAdding(true);
    setError(null);
    try {
      const pair = await commandApi.addSyncPair(localDir, drive.id, keep);
      setNames((n) => ({ ...n, [pair.pairId]: drive.name }));
      await reload();
      return true;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      setAdding(false);
    }
  };

  return {
    pairs,
    names,
    busy,
    adding,
    error,
    add,
    run: (pairId: string) =>
      withPair(pairId, async () => {
        const run = await commandApi.runSyncPair(pairId);
        if (run.queued.length > 0) onQueued?.();
      }),
    setPaused: (pairId: string, paused: boolean) =>
      withPair(pairId, async () => {
        await commandApi.pauseSyncPair(pairId, paused);
      }),
    remove: (pairId: string) =>
      withPair(pairId, async () => {
        await commandApi.removeSyncPair(pairId);
        setNames((n) => Object.fromEntries(Object.entries(n).filter(([id]) => id !== pairId)));
      }),
  };
}

export type SyncPairs = ReturnType<typeof useSyncPairs>;
