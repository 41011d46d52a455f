// Long lists render in steps of 150 rows, growing as the user nears the end.
import { type RefObject, useEffect, useState } from "react";

export const PROGRESSIVE_STEP = 150;
export const PROGRESSIVE_MARGIN_PX = 600;

export interface ProgressiveRange {
  startIndex: number;
  endIndex: number;
  topPadding: number;
  bottomPadding: number;
  isVirtualized: boolean;
}

export function nextShownCount(shown: number, itemCount: number): number {
  return itemCount <= PROGRESSIVE_STEP
    ? PROGRESSIVE_STEP
    : Math.max(PROGRESSIVE_STEP, Math.min(shown, itemCount));
}

export function progressiveRange(
  shown: number,
  itemCount: number,
  enabled: boolean,
): ProgressiveRange {
  if (!enabled || itemCount <= shown)
    return {
      startIndex: 0,
      endIndex: itemCount,
      topPadding: 0,
      bottomPadding: 0,
      isVirtualized: false,
    };
  return { startIndex: 0, endIndex: shown, topPadding: 0, bottomPadding: 0, isVirtualized: true };
}

export function useProgressiveList(
  containerRef: RefObject<HTMLElement | null>,
  itemCount: number,
  enabled = true,
): ProgressiveRange {
  const [shown, setShown] = useState(PROGRESSIVE_STEP);

  useEffect(() => {
    setShown((current) => nextShownCount(current, itemCount));
  }, [itemCount]);

  useEffect(() => {
    const container = containerRef.current;
    if (!container || !enabled || shown >= itemCount) return undefined;
    const check = () => {
      // A list not laid out (its tab hidden) has no end to be near.
      if (container.clientHeight === 0) return;
      if (
        container.scrollTop + container.clientHeight >=
        container.scrollHeight - PROGRESSIVE_MARGIN_PX
      )
        setShown((current) => Math.min(itemCount, current + PROGRESSIVE_STEP));
    };
    container.addEventListener("scroll", check, { passive: true });
    check();
    return () => container.removeEventListener("scroll", check);
  }, [containerRef, enabled, shown, itemCount]);

  return progressiveRange(shown, itemCount, enabled);
}
