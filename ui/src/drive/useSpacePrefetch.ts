// The four spaces of each signed-in account are fetched once in the
// background, shortly after the browser shows, so opening one is instant.
import { useEffect } from "react";
import { accountKey, driveSpaces, listingKey } from "./driveModel";
import { driveListingCache, fetchDriveListing, prefetchedAccounts } from "./listingCache";

const PREFETCH_MS = 400;

export function useSpacePrefetch(authenticated: boolean, accountEmail: string | null | undefined) {
  useEffect(() => {
    if (!authenticated) return undefined;
    const key = accountKey(accountEmail);
    if (prefetchedAccounts.has(key)) return undefined;
    const timer = setTimeout(() => {
      if (prefetchedAccounts.has(key)) return;
      prefetchedAccounts.add(key);
      for (const space of driveSpaces) {
        if (driveListingCache.has(listingKey(accountEmail, space.id))) continue;
        fetchDriveListing(accountEmail, space.id).catch(() => undefined);
      }
    }, PREFETCH_MS);
    return () => clearTimeout(timer);
  }, [authenticated, accountEmail]);
}
