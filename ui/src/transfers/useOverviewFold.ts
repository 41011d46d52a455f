// Whether the link card and the chart fold away: by themselves while the
// screen is too short to give the queue its rows beside them (a queue that
// fits beside them keeps them open), or as the user chose with the fold
// button.
import { type RefObject, useLayoutEffect, useState } from "react";

/** Below this height the open overview would leave the queue fewer than 8 rows. */
export const FOLD_BELOW_PX = 900;
/** Rows the queue shows beside the open overview in the shortest window. */
export const ROWS_BESIDE_OVERVIEW = 2;

export function useOverviewFold(ref: RefObject<HTMLElement | null>, rows: number) {
  const [short, setShort] = useState(false);
  const [choice, setChoice] = useState<boolean | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const measure = () => {
      // A hidden tab measures 0: it keeps what it had until it is shown.
      if (el.clientHeight > 0) setShort(el.clientHeight < FOLD_BELOW_PX);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  const folded = short && (choice ?? rows > ROWS_BESIDE_OVERVIEW);
  return { short, folded, setFolded: setChoice };
}
