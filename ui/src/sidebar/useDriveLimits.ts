// The state of Google's limits for the sidebar: asked again every few
// seconds and whenever a transfer changes while an account is signed in,
// with a clock that ticks each second for the countdowns.
import { useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { DriveLimits } from "../api/types";
import { listen } from "../ipc/bridge";

const POLL_MS = 3000;
const TICK_MS = 1000;

export function useDriveLimits(signedIn: boolean): { limits: DriveLimits | null; nowMs: number } {
  const [limits, setLimits] = useState<DriveLimits | null>(null);
  const [nowMs, setNowMs] = useState(() => Date.now());
  const pending = useRef(false);

  useEffect(() => {
    if (!signedIn) {
      setLimits(null);
      return undefined;
    }
    let alive = true;
    const refresh = () => {
      if (pending.current) return;
      pending.current = true;
      commandApi
        .getDriveLimits()
        .then((next) => {
          if (alive) setLimits(next);
        })
        // The sidebar keeps what it showed; the next poll tries again.
        .catch(() => undefined)
        .finally(() => {
          pending.current = false;
        });
    };
    refresh();
    const poll = window.setInterval(refresh, POLL_MS);
    const tick = window.setInterval(() => setNowMs(Date.now()), TICK_MS);
    const stop = listen("transfer:update", refresh);
    return () => {
      alive = false;
      window.clearInterval(poll);
      window.clearInterval(tick);
      stop();
    };
  }, [signedIn]);

  return { limits, nowMs };
}
