// The time now for countdowns: renewed every `periodMs` while `active`, so
// a line that says how long is left counts down without waiting for an
// event. Inactive, it stays as it was and holds no timer.
import { useEffect, useState } from "react";

export function useNow(active: boolean, periodMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return undefined;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), periodMs);
    return () => window.clearInterval(timer);
  }, [active, periodMs]);
  return now;
}
