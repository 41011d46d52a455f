// What the first run of a pair of these folders would do, asked of the
// engine while the dialog shows them: nothing is sent or stored by it. A
// newer pair of folders makes an older answer moot, and so does a pair added
// or removed (`pairsKey`): the answer may then name the pair they make.
import { useEffect, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { SyncPairPreview } from "../api/types";
import { errorText } from "../ipc/bridge";

export type PreviewState =
  | { kind: "none" }
  | { kind: "loading" }
  | { kind: "ready"; preview: SyncPairPreview }
  | { kind: "failed"; error: string };

export function useSyncPairPreview(
  open: boolean,
  localDir: string,
  driveId: string | null,
  pairsKey = "",
) {
  const [state, setState] = useState<PreviewState>({ kind: "none" });
  useEffect(() => {
    if (!open || !localDir || !driveId) {
      setState({ kind: "none" });
      return;
    }
    let current = true;
    setState({ kind: "loading" });
    commandApi.previewSyncPair(localDir, driveId).then(
      (preview) => current && setState({ kind: "ready", preview }),
      (failure: unknown) => current && setState({ kind: "failed", error: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [open, localDir, driveId, pairsKey]);
  return state;
}
