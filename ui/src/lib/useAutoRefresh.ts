// The one refresh policy of the two file panes: a timer, window focus and the
// page becoming visible refresh the open folder quietly while the pane is
// shown, and a pane shown again refreshes shortly after. A refresh never runs
// while the page is hidden or a dialog is open, nor sooner than `spacingMs`
// after the previous one unless forced, nor while a list is being scrolled:
// the answer for a large folder takes the page's thread for a long frame
// (about 0.1 s for 10,000 files), which in the middle of a scroll is a
// visible stall; the next chance refreshes instead.
import { useCallback, useEffect, useRef } from "react";

/** How long after the last scroll a list counts as being scrolled. */
export const SCROLL_QUIET_MS = 2_000;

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
  const scrolled = useRef(-Infinity);

  const run = useCallback(
    (force = false) => {
      const o = latest.current;
      if (!o.canRefresh()) return;
      if (typeof document !== "undefined" && document.hidden) return;
      if (anyDialogOpen()) return;
      const now = Date.now();
      if (!force && now - last.current < spacingMs) return;
      if (!force && now - scrolled.current < SCROLL_QUIET_MS) return;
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
    // Scroll events do not bubble: the document sees every list's on the way down.
    const onScroll = () => {
      scrolled.current = Date.now();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    document.addEventListener("scroll", onScroll, { capture: true, passive: true });
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
      document.removeEventListener("scroll", onScroll, { capture: true });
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
