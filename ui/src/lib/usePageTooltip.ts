// Tooltips the page draws itself for every element with a title: the
// engine's own ones stay up after a click and are cut at the window's edge.
// While the pointer rests on an element its title is held aside (so the
// engine shows none) and put back when the pointer leaves; a press, a key or
// a scroll hides the tip at once.
import { useEffect, useState } from "react";

export interface PageTip {
  text: string;
  /** The element's box, in the window's coordinates. */
  anchor: { left: number; top: number; right: number; bottom: number };
}

const SHOW_AFTER_MS = 450;
const HELD = "data-page-tip";

export function usePageTooltip(): PageTip | null {
  const [tip, setTip] = useState<PageTip | null>(null);
  useEffect(() => {
    let owner: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const release = () => {
      clearTimeout(timer);
      timer = undefined;
      if (owner) {
        const held = owner.getAttribute(HELD);
        // A title set again meanwhile (a new text) wins over the held one.
        if (held !== null && !owner.hasAttribute("title")) owner.setAttribute("title", held);
        owner.removeAttribute(HELD);
        owner = null;
      }
      setTip(null);
    };
    const hide = () => {
      clearTimeout(timer);
      timer = undefined;
      setTip(null);
    };
    const over = (e: PointerEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      const el = target?.closest(`[title], [${HELD}]`) ?? null;
      if (el === owner) return;
      release();
      const text = el?.getAttribute("title");
      if (!el || !text) return;
      owner = el;
      el.setAttribute(HELD, text);
      el.removeAttribute("title");
      timer = setTimeout(() => {
        if (owner !== el || !el.isConnected) return;
        const r = el.getBoundingClientRect();
        setTip({ text, anchor: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } });
      }, SHOW_AFTER_MS);
    };
    const out = (e: PointerEvent) => {
      if (!owner) return;
      const to = e.relatedTarget instanceof Node ? e.relatedTarget : null;
      if (!to || !owner.contains(to)) release();
    };

    document.addEventListener("pointerover", over, true);
    document.addEventListener("pointerout", out, true);
    document.addEventListener("pointerdown", hide, true);
    document.addEventListener("keydown", hide, true);
    document.addEventListener("wheel", hide, { capture: true, passive: true });
    document.addEventListener("scroll", hide, true);
    window.addEventListener("blur", release);
    return () => {
      document.removeEventListener("pointerover", over, true);
      document.removeEventListener("pointerout", out, true);
      document.removeEventListener("pointerdown", hide, true);
      document.removeEventListener("keydown", hide, true);
      document.removeEventListener("wheel", hide, true);
      document.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", release);
      release();
    };
  }, []);
  return tip;
}

/**
 * Where a tip of `size` goes: under its element, centred on it, moved in to
 * stay `margin` inside the window; above the element when there is no room
 * below.
 */
export function placeTip(
  anchor: PageTip["anchor"],
  size: { width: number; height: number },
  view: { width: number; height: number },
  margin = 8,
  gap = 6,
): { left: number; top: number } {
  const centre = (anchor.left + anchor.right) / 2;
  const maxLeft = Math.max(margin, view.width - size.width - margin);
  const left = Math.min(Math.max(centre - size.width / 2, margin), maxLeft);
  const below = anchor.bottom + gap;
  const above = anchor.top - gap - size.height;
  const top =
    below + size.height <= view.height - margin
      ? below
      : above >= margin
        ? above
        : Math.max(margin, view.height - size.height - margin);
  return { left, top };
}
