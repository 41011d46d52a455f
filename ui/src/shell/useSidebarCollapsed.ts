// Whether the sidebar is folded away: stored across starts, flipped by the
// top bar's button and by the keyboard shortcut.
import { useEffect, useState } from "react";
import { readStored, writeStored } from "../lib/storage";
import { isSidebarShortcut, KEY_SIDEBAR_COLLAPSED } from "./shellModel";

export function useSidebarCollapsed() {
  const [collapsed, setCollapsed] = useState(() => readStored(KEY_SIDEBAR_COLLAPSED) === "1");

  useEffect(() => {
    writeStored(KEY_SIDEBAR_COLLAPSED, collapsed ? "1" : "0");
  }, [collapsed]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isSidebarShortcut(e)) return;
      e.preventDefault();
      setCollapsed((c) => !c);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return { collapsed, toggle: () => setCollapsed((c) => !c) };
}
