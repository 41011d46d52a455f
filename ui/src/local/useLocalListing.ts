// What the local pane lists: the open folder, its entries and the selection,
// loaded with a request counter (only the last request may answer), opened at
// the stored folder, refreshed by the shared refresh policy, by finished
// downloads and by a ZIP archive kept in the open folder.
import { useCallback, useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { LocalListing } from "../api/types";
import { errorText } from "../ipc/bridge";
import { useFollow } from "../lib/eventStore";
import { readStored, writeStored } from "../lib/storage";
import { useAutoRefresh } from "../lib/useAutoRefresh";
import { useLatest } from "../lib/useLatest";
import { useTransferFinished } from "../stores/transfers";
import { zipStore } from "../stores/zipJobs";
import {
  ACTIVATION_REFRESH_DELAY_MS,
  AUTO_REFRESH_INTERVAL_MS,
  AUTO_REFRESH_MIN_GAP_MS,
  DOWNLOAD_REFRESH_DELAY_MS,
  keepPresent,
  KEY_LOCAL_PATH,
  sameListing,
  zipReloadsFolder,
} from "./localModel";

const EMPTY_SELECTION: ReadonlySet<string> = new Set();

export interface LocalListingOptions {
  isActive: boolean;
  /** Read by the refresh policy: a busy pane is not refreshed behind its back. */
  busy: boolean;
  setError: (text: string | null) => void;
  onPathChange?: (path: string) => void;
}

export function useLocalListing({ isActive, busy, setError, onPathChange }: LocalListingOptions) {
  const [listing, setListing] = useState<LocalListing | null>(null);
  const [currentPath, setCurrentPath] = useState("");
  const [showHidden, setShowHidden] = useState(false);
  const [loading, setLoading] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(EMPTY_SELECTION);

  // What the timers and event handlers read: always the latest values.
  const requestRef = useRef(0);
  const loadingRef = useRef(false);
  const listingRef = useRef<LocalListing | null>(null);
  const currentPathRef = useRef("");
  const showHiddenRef = useRef(false);
  const busyRef = useLatest(busy);
  const onPathChangeRef = useLatest(onPathChange);
  const setErrorRef = useLatest(setError);

  const show = useCallback(
    (answer: LocalListing) => {
      listingRef.current = answer;
      currentPathRef.current = answer.currentPath;
      setListing(answer);
      setCurrentPath(answer.currentPath);
      onPathChangeRef.current?.(answer.currentPath);
    },
    [onPathChangeRef],
  );

  const setLoadingFlag = (on: boolean) => {
    loadingRef.current = on;
    setLoading(on);
  };

  const load = useCallback(
    async (path: string, hidden?: boolean, silent = false) => {
      const mine = ++requestRef.current;
      if (!silent) {
        setLoadingFlag(true);
        setErrorRef.current(null);
      }
      const showHiddenValue = hidden ?? showHiddenRef.current;
      try {
        const answer = await commandApi.listLocalFiles(path || null, showHiddenValue);
        if (mine !== requestRef.current) return;
        if (silent) {
          if (sameListing(listingRef.current, answer)) return;
          show(answer);
          setSelection((s) => keepPresent(s, answer.entries));
        } else {
          show(answer);
          setSelection(EMPTY_SELECTION);
          writeStored(KEY_LOCAL_PATH, answer.currentPath);
        }
      } catch (failure) {
        if (mine !== requestRef.current || silent) return;
        let shown = false;
        if (path) {
          // A folder that vanished leads back home, without an error and
          // without forgetting the stored folder yet.
          try {
            const home = await commandApi.listLocalFiles(null, showHiddenValue);
            if (mine !== requestRef.current) return;
            show(home);
            setSelection(EMPTY_SELECTION);
            shown = true;
          } catch {
            // the first failure is the one shown
          }
        }
        if (!shown && mine === requestRef.current) setErrorRef.current(errorText(failure));
      } finally {
        if (!silent && mine === requestRef.current) setLoadingFlag(false);
      }
    },
    [show, setErrorRef],
  );

  const auto = useAutoRefresh({
    active: isActive,
    intervalMs: AUTO_REFRESH_INTERVAL_MS,
    spacingMs: AUTO_REFRESH_MIN_GAP_MS,
    activateDelayMs: ACTIVATION_REFRESH_DELAY_MS,
    canRefresh: () => !busyRef.current && !loadingRef.current,
    refresh: () => void load(currentPathRef.current, undefined, true),
  });

  // Creation: the stored folder (or home) is opened.
  useEffect(() => {
    void load(readStored(KEY_LOCAL_PATH) ?? "");
  }, [load]);

  // Finished downloads and kept ZIP archives change the open folder; these
  // listeners stay on while the tab is hidden.
  const downloadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useTransferFinished("download", () => {
    if (downloadTimer.current) clearTimeout(downloadTimer.current);
    downloadTimer.current = setTimeout(() => {
      downloadTimer.current = null;
      if (loadingRef.current) return;
      auto.mark();
      void load(currentPathRef.current, undefined, true);
    }, DOWNLOAD_REFRESH_DELAY_MS);
  });
  useFollow(zipStore, (payload) => {
    if (zipReloadsFolder(payload, currentPathRef.current)) void load(currentPathRef.current);
  });
  useEffect(
    () => () => {
      if (downloadTimer.current) clearTimeout(downloadTimer.current);
    },
    [],
  );

  const open = useCallback((path: string) => void load(path), [load]);
  const reload = useCallback(() => load(currentPathRef.current), [load]);
  const toggleHidden = useCallback(() => {
    const next = !showHiddenRef.current;
    showHiddenRef.current = next;
    setShowHidden(next);
    void load(currentPathRef.current, next);
  }, [load]);

  return {
    listing,
    currentPath,
    showHidden,
    loading,
    selection,
    setSelection,
    clearSelection: useCallback(() => setSelection(EMPTY_SELECTION), []),
    open,
    reload,
    toggleHidden,
  };
}

export type LocalListingState = ReturnType<typeof useLocalListing>;
