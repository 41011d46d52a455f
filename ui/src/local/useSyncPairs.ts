// The sync pairs while their dialog is open: the list as the engine keeps
// it (read when the dialog opens, then followed through the engine's events,
// so a run of the watch shows without a button), and adding, running, pausing and removing a pair and settling its files, one
// action per pair at a time. A failure is shown inside the dialog; the Drive folder's name is
// remembered by the page (the engine keeps only its id).
import { useCallback, useEffect, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { SyncChoice, SyncSettled } from "../api/types";
import { errorText } from "../ipc/bridge";
import { useEventStore } from "../lib/eventStore";
import { useStoredState } from "../lib/useStoredState";
import { applyPairEvent, syncPairsStore } from "../stores/syncPairs";
import { parseNames } from "./syncPairsModel";

const KEY_SYNC_PAIR_NAMES = "tessavon-sync-pair-names";

export function useSyncPairs(open: boolean, onQueued?: () => void) {
  const pairs = useEventStore(syncPairsStore);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [names, setNames] = useStoredState(KEY_SYNC_PAIR_NAMES, parseNames, JSON.stringify);

  const reload = useCallback(async () => {
    try {
      const listed = await commandApi.listSyncPairs();
      syncPairsStore.update(() => listed);
    } catch (failure) {
      setError(errorText(failure));
      syncPairsStore.update((p) => p ?? []);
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

  // Adding is the person's yes to the preview: the first run starts with it.
  const add = async (localDir: string, drive: { id: string; name: string }, keep: boolean) => {
    if (adding) return false;
    setAdding(true);
    setError(null);
    let pairId: string;
    try {
      const pair = await commandApi.addSyncPair(localDir, drive.id, keep);
      pairId = pair.pairId;
      setNames((n) => ({ ...n, [pair.pairId]: drive.name }));
      syncPairsStore.update((p) => applyPairEvent(p, { pairId, pair }));
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      setAdding(false);
    }
    await withPair(pairId, async () => {
      const run = await commandApi.runSyncPair(pairId);
      if (run.queued.length > 0) onQueued?.();
    });
    return true;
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
    /** What the choice did, or null when it failed (the failure is shown). */
    settle: async (pairId: string, path: string, choice: SyncChoice) => {
      let answer: SyncSettled | null = null;
      await withPair(pairId, async () => {
        answer = await commandApi.settleSyncConflict(pairId, path, choice);
        onQueued?.();
      });
      return answer as SyncSettled | null;
    },
    /** Brings a conflict copy a choice sent to Drive's trash back; false when it failed. */
    restoreCopy: async (fileId: string) => {
      setError(null);
      try {
        await commandApi.restoreDriveFiles([fileId]);
        return true;
      } catch (failure) {
        setError(errorText(failure));
        return false;
      }
    },
    remove: (pairId: string) =>
      withPair(pairId, async () => {
        await commandApi.removeSyncPair(pairId);
        setNames((n) => Object.fromEntries(Object.entries(n).filter(([id]) => id !== pairId)));
      }),
  };
}

export type SyncPairs = ReturnType<typeof useSyncPairs>;
