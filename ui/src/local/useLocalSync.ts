// The one-way sync of the open folder into the Drive folder beside it: one
// at a time, its failure shown in the pane.
import { useState } from "react";
import { errorText } from "../ipc/bridge";

export function useLocalSync(
  onSyncFolder: ((path: string) => Promise<void>) | undefined,
  setError: (text: string | null) => void,
) {
  const [syncing, setSyncing] = useState(false);
  const sync = async (path: string) => {
    if (!onSyncFolder || !path || syncing) return;
    setSyncing(true);
    setError(null);
    try {
      await onSyncFolder(path);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSyncing(false);
    }
  };
  return { syncing, sync };
}
