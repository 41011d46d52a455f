// An account seen before being replaced by another (or by nobody) empties
// everything the previous one showed: the shared listings, what is on its
// way, and the browser's own rows, selection and search. The first account
// known after start-up is not a change.
import { useEffect, useRef } from "react";
import { useLatest } from "../lib/useLatest";
import { accountKey } from "./driveModel";
import { driveListingCache, pendingListings, prefetchedAccounts } from "./listingCache";

export function useAccountSwitch(
  authenticated: boolean,
  accountEmail: string | null | undefined,
  onSwitch: () => void,
) {
  const seenAccount = useRef<string | null | undefined>(undefined);
  const switched = useLatest(onSwitch);
  useEffect(() => {
    const now = authenticated ? accountKey(accountEmail) : null;
    if (seenAccount.current === undefined) {
      if (authenticated) seenAccount.current = now;
      return;
    }
    if (seenAccount.current === now) return;
    seenAccount.current = now;
    driveListingCache.clear();
    pendingListings.clear();
    prefetchedAccounts.clear();
    switched.current();
  }, [authenticated, accountEmail, switched]);
}
