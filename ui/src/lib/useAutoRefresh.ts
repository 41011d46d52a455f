// The one refresh policy of the two file panes: a timer, window focus and the
// page becoming visible refresh the open folder quietly while the pane is
// shown, and a pane shown again refreshes shortly after. A refresh never runs
// while the page is hidden or a dialog is open, nor sooner than `spacingMs`
// after the previous one unless forced.
import { useCallback, useEffect, useRef } from "react";

export interface AutoRefreshOptions {
  /** Timers and window listeners run only while true. */
  active: boolean;
  intervalMs: number;
  spacingMs: number;
  activateDelayMs: number;
  /** The pane's own conditions (not busy, not loading, ...), read at each chance. */
  canRefresh: () => boolean;
  refresh: () => void;
}

export interface AutoRefresh {
  /** A refresh now, unless a condition forbids it. */
  run: (force?: boolean) => void;
  /** Notes a refresh made elsewhere, so the timer's next one keeps its spacing. */
  mark: () => void;
}

export function anyDialogOpen(): boolean {
  return typeof document !== "undefined" && document.querySelector("dialog[open]") !== null;
}

export function useAutoRefresh(options: AutoRefreshOptions): AutoRefresh {
  const { active, intervalMs, spacingMs, activateDelayMs } = options;
  const latest = useRef(options);
  latest.current = options;
  const last = useRef(0);

  const run = useCallback(
    (force = false) => {
      const o = latest.current;
      if (!o.canRefresh()) return;
      if (typeof document !== "undefined" && document.hidden) return;
      if (anyDialogOpen()) return;
      const now = Date.now();
      if (!force && now - last.current < spacingMs) return;
      last.current = now;
      o.refresh();
    },
    [spacingMs],
  );
  const mark = useCallback(() => {
    last.current = Date.now();
  }, []);

  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => run(), intervalMs);
    const onFocus = () => run();
    const onVisible = () => {
      if (document.visibilityState === "visible") run();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [active, intervalMs, run]);

  const wasActive = useRef(active);
  useEffect(() => {
    const before = wasActive.current;
    wasActive.current = active;
    if (before || !active) return undefined;
    const timer = setTimeout(() => run(), activateDelayMs);
    return () => clearTimeout(timer);
  }, [active, activateDelayMs, run]);

  return { run, mark };
}
