// The time now for countdowns: renewed every `periodMs` while `active`, so
// a line that says how long is left counts down without waiting for an
// event. Inactive, it stays as it was and holds no timer.
import { useEffect, useState } from "react";

/**
 * `until` is the moment counted down to. When it changes, the clock is read
 * again in the same render: the last tick can be up to a period old, and a
 * wait of 30 minutes that has just begun would read "31 phút" until the next.
 */
export function useNow(active: boolean, periodMs = 1000, until: number | null = null): number {
  const [now, setNow] = useState(() => Date.now());
  const [countedTo, setCountedTo] = useState(until);
  if (countedTo !== until) {
    setCountedTo(until);
    setNow(Date.now());
  }
  useEffect(() => {
    if (!active) return undefined;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), periodMs);
    return () => window.clearInterval(timer);
  }, [active, periodMs]);
  return now;
}
