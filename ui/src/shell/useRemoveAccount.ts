import { useCallback, useState } from "react";
import { transferStore } from "../stores/transfers";
import { unfinishedTasksOf } from "./removeAccountModel";

export interface PendingRemoval {
  email: string;
  count: number;
}

// Removing an account whose tasks remain waits for the person to agree to
// cancel them; one without tasks goes at once.
export function useRemoveAccount(
  removeAccount: (email: string, cancelTasks?: boolean) => Promise<unknown>,
) {
  const [pending, setPending] = useState<PendingRemoval | null>(null);
  const ask = useCallback(
    (email: string) => {
      const count = unfinishedTasksOf(transferStore.get(), email);
      if (count === 0) void removeAccount(email);
      else setPending({ email, count });
    },
    [removeAccount],
  );
  const keep = useCallback(() => setPending(null), []);
  const confirm = useCallback(() => {
    if (!pending) return;
    setPending(null);
    void removeAccount(pending.email, true);
  }, [pending, removeAccount]);
  return { pending, ask, keep, confirm };
}
