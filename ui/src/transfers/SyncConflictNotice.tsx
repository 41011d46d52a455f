// The queue screen's word of a new sync-pair conflict: said once per
// conflict (a closed notice stays closed, also after a restart), while the
// choices themselves live with the pair in its dialog, one button away.
import { FolderSync, X } from "lucide-react";
import { useEffect } from "react";
import { commandApi } from "../api/commandApi";
import { useEventStore } from "../lib/eventStore";
import { useStoredState } from "../lib/useStoredState";
import { conflictKey, parseSeen, syncPairsStore, unseenConflicts } from "../stores/syncPairs";
import "./syncConflictNotice.css";

const KEY_SEEN_CONFLICTS = "tessavon-sync-conflicts-seen";

export function SyncConflictNotice({ onOpenPairs }: { onOpenPairs?: () => void }) {
  const pairs = useEventStore(syncPairsStore);
  const [seen, setSeen] = useStoredState(KEY_SEEN_CONFLICTS, parseSeen, JSON.stringify);
  useEffect(() => {
    if (syncPairsStore.get() !== null) return;
    commandApi.listSyncPairs().then(
      (listed) => syncPairsStore.update((p) => p ?? listed),
      () => undefined,
    );
  }, []);
  const fresh = unseenConflicts(pairs ?? [], seen);
  if (fresh.length === 0) return null;
  const close = () =>
    setSeen((s) => [...s, ...fresh.map(({ pair, conflict }) => conflictKey(pair, conflict))]);
  return (
    <div className="sync-conflict-notice" role="status">
      <span>
        {fresh.length === 1
          ? `Cặp đồng bộ có xung đột: ${fresh[0].conflict.path} (${fresh[0].pair.localDir}).`
          : `Cặp đồng bộ có ${fresh.length} tệp xung đột.`}{" "}
        Hãy chọn giữ bản nào trong "Cặp đồng bộ".
      </span>
      {onOpenPairs && (
        <button type="button" className="btn btn-sm" onClick={onOpenPairs}>
          <FolderSync size={14} aria-hidden="true" />
          Mở Cặp đồng bộ
        </button>
      )}
      <button
        type="button"
        className="btn btn-ghost btn-xs"
        aria-label="Đóng thông báo"
        onClick={close}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
