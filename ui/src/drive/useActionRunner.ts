// The one runner of the Drive browser's actions: it refuses to start while
// another action holds the browser, clears the previous error, shows the
// action's success toast, and turns a failure into the error banner.
import { useCallback, useRef, useState } from "react";
import { errorText } from "../ipc/bridge";
import { toast } from "../lib/toast";

/** "busy" holds the whole browser; "sharing" only the share buttons. */
export type Lock = "busy" | "sharing";

export interface RunOptions {
  /** Where a failure is shown instead of the pane's banner (a dialog's own error). */
  showError?: (text: string) => void;
  lock?: Lock;
  /** Runs before the error is shown (a dialog that closes on failure). */
  onError?: () => void;
}

export function useActionRunner(setError: (text: string | null) => void) {
  const [busy, setBusy] = useState(false);
  const [sharing, setSharing] = useState(false);
  const held = useRef({ busy: false, sharing: false });

  const hold = useCallback((lock: Lock, on: boolean) => {
    held.current[lock] = on;
    (lock === "busy" ? setBusy : setSharing)(on);
  }, []);

  /** `work` answers the success toast's text, or nothing for no toast. */
  const run = useCallback(
    async (work: () => Promise<string | void>, options: RunOptions = {}) => {
      const lock = options.lock ?? "busy";
      if (held.current.busy || held.current[lock]) return;
      hold(lock, true);
      setError(null);
      try {
        const done = await work();
        if (done) toast.success(done);
      } catch (error) {
        options.onError?.();
        (options.showError ?? setError)(errorText(error));
      } finally {
        hold(lock, false);
      }
    },
    [hold, setError],
  );

  const isBusy = useCallback(() => held.current.busy, []);
  const isSharing = useCallback(() => held.current.sharing, []);
  return { busy, sharing, run, isBusy, isSharing };
}

export type ActionRunner = ReturnType<typeof useActionRunner>;
