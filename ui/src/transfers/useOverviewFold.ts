// Whether the link card and the chart fold away: by themselves while the
// screen is too short to give the queue its rows beside them (a queue that
// fits beside them keeps them open), or as the user chose with the fold
// button.
import { type RefObject, useLayoutEffect, useState } from "react";

/** Below this height the open overview would leave the queue fewer than 8 rows. */
export const FOLD_BELOW_PX = 900;
/** Rows the queue shows beside the open overview in the shortest window. */
export const ROWS_BESIDE_OVERVIEW = 2;
/**
 * Below these heights of the screen the open overview leaves no room for
 * three rows, so one or two tasks fold it too: the link card and the chart
 * side by side, and stacked in a window as narrow as `STACKED_UP_TO_PX`.
 */
export const CRAMPED_BELOW_PX = { sideBySide: 580, stacked: 740 } as const;
/** The window's width up to which the link card and the chart stack (as in transfers.css). */
export const STACKED_UP_TO_PX = 960;

export interface OverviewRoom {
  /** The screen's height, with the window's width. */
  height: number;
  windowWidth: number;
}

/** Whether the overview folds by itself for `rows` rows, when the user has not chosen. */
export function foldsByItself(room: OverviewRoom, rows: number): boolean {
  if (room.height >= FOLD_BELOW_PX || rows === 0) return false;
  if (rows > ROWS_BESIDE_OVERVIEW) return true;
  const cramped =
    room.windowWidth <= STACKED_UP_TO_PX ? CRAMPED_BELOW_PX.stacked : CRAMPED_BELOW_PX.sideBySide;
  return room.height < cramped;
}

export function useOverviewFold(ref: RefObject<HTMLElement | null>, rows: number) {
  const [room, setRoom] = useState<OverviewRoom | null>(null);
  const [choice, setChoice] = useState<boolean | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const measure = () => {
      // A hidden tab measures 0: it keeps what it had until it is shown.
      if (el.clientHeight > 0) {
        const next = { height: el.clientHeight, windowWidth: window.innerWidth };
        setRoom((was) =>
          was && was.height === next.height && was.windowWidth === next.windowWidth ? was : next,
        );
      }
    };
    // No measure here: a state set in a layout effect renders again before
    // the first paint and takes every passive effect of the first commit with
    // it (the page's first commands). The observer's first report comes with
    // the first frame's layout, and the fold follows one frame later.
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  const short = room !== null && room.height < FOLD_BELOW_PX;
  const folded = room !== null && short && (choice ?? foldsByItself(room, rows));
  return { short, folded, setFolded: setChoice };
}
