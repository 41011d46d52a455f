// The Drive browser's keys while it is shown: Ctrl+F focuses the quick
// filter, Ctrl+R reloads, Space previews the one selected picture, Alt+↑ and
// Backspace open the parent folder (unless the local pane beside it has the
// focus: it takes them for its own folder).
import { type RefObject, useEffect } from "react";
import type { DriveFile } from "../api/types";
import { isParentKey } from "../lib/placeKeys";
import { anyDialogOpen } from "../lib/useAutoRefresh";
import { useLatest } from "../lib/useLatest";
import { isDrivePreviewable } from "../tiles";

function isTypingTarget(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || tag === "BUTTON" || tag === "A")
    return true;
  return (el as HTMLElement).isContentEditable === true;
}

export function useDriveKeys(options: {
  enabled: boolean;
  filterRef: RefObject<HTMLInputElement | null>;
  selected: ReadonlySet<string>;
  visible: readonly DriveFile[];
  reload: () => void;
  preview: (item: DriveFile) => void;
  /** Opens the parent folder; false at the top of a space. */
  toParent: () => boolean;
}) {
  const live = useLatest(options);
  const { enabled } = options;
  useEffect(() => {
    if (!enabled) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (anyDialogOpen() || e.defaultPrevented) return;
      const o = live.current;
      if (isParentKey(e)) {
        const inLocalPane = (e.target as Element | null)?.closest?.('[data-pane="local"]');
        if (!inLocalPane && o.toParent()) e.preventDefault();
        return;
      }
      const letter = e.key.length === 1 ? e.key.toLowerCase() : "";
      if ((e.ctrlKey || e.metaKey) && letter === "f") {
        e.preventDefault();
        o.filterRef.current?.focus();
        o.filterRef.current?.select();
        return;
      }
      if ((e.ctrlKey || e.metaKey) && letter === "r") {
        e.preventDefault();
        o.reload();
        return;
      }
      if (e.key === " " || e.code === "Space") {
        if (isTypingTarget(document.activeElement)) return;
        if (o.selected.size !== 1) return;
        const [id] = Array.from(o.selected);
        const item = o.visible.find((f) => f.id === id);
        if (!item || !isDrivePreviewable(item)) return;
        e.preventDefault();
        o.preview(item);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled, live]);
}
