// The time now for countdowns: renewed every `periodMs` while `active`, so
// a line that says how long is left counts down without waiting for an
// event. Inactive, it stays as it was and holds no timer. A new `since` (the
// end of a new wait) reads the clock again before the line is painted: the
// last tick can be most of a period old, and a wait that just began would
// read a minute longer than it is.
import { useLayoutEffect, useState } from "react";

export function useNow(active: boolean, periodMs = 1000, since?: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useLayoutEffect(() => {
    if (!active) return undefined;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), periodMs);
    return () => window.clearInterval(timer);
  }, [active, periodMs, since]);
  return now;
}
