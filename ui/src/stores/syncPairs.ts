// The sync pairs as the engine keeps them: read whole when a screen needs
// them, then moved on by every "sync_pair:update" (a pair added, paused, run
// by its watch or by a person, removed), so what the page shows follows what
// the engine did behind it.
import type { SyncPair } from "../api/types";
import { eventStore } from "../lib/eventStore";
import { applyPairEvent, type SyncPairEvent } from "../local/syncPairsModel";

/** Null until the first list has come. */
export const syncPairsStore = eventStore<SyncPair[] | null, SyncPairEvent>(
  "sync_pair:update",
  null,
  applyPairEvent,
);
