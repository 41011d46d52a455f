// The state of Google's limits for the sidebar: asked again every few
// seconds and whenever a transfer changes while an account is signed in,
// keeping its object while the answer says the same, so a quiet sidebar
// renders nothing.
import { useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { DriveLimits } from "../api/types";
import { listen } from "../ipc/bridge";

const POLL_MS = 3000;

export function useDriveLimits(signedIn: boolean): DriveLimits | null {
  const [limits, setLimits] = useState<DriveLimits | null>(null);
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
          if (alive)
            setLimits((last) => (JSON.stringify(last) === JSON.stringify(next) ? last : next));
        })
        // The sidebar keeps what it showed; the next poll tries again.
        .catch(() => undefined)
        .finally(() => {
          pending.current = false;
        });
    };
    refresh();
    const poll = window.setInterval(refresh, POLL_MS);
    const stop = listen("transfer:update", refresh);
    return () => {
      alive = false;
      window.clearInterval(poll);
      stop();
    };
  }, [signedIn]);

  return limits;
}
