// The page's one tooltip: the title of the element under the pointer, kept
// inside the window (see usePageTooltip). A manual popover, so that it shows
// in the top layer above an open dialog too.
import { useLayoutEffect, useRef, useState } from "react";
import { placeTip, usePageTooltip } from "../lib/usePageTooltip";
import "./pageTooltip.css";

export function PageTooltip() {
  const tip = usePageTooltip();
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!tip || !el) {
      setPlace(null);
      return;
    }
    if (!el.matches(":popover-open")) el.showPopover();
    const r = el.getBoundingClientRect();
    setPlace(
      placeTip(
        tip.anchor,
        { width: r.width, height: r.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [tip]);
  if (!tip) return null;
  return (
    <div
      ref={ref}
      className="page-tooltip"
      aria-hidden="true"
      popover="manual"
      style={
        place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: "hidden" }
      }
    >
      {tip.text}
    </div>
  );
}
