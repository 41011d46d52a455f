// The open tab, stored across starts, and each tab's scroll positions: kept
// when the tab is left and given back at the next frame when it is shown.
// Which screens are mounted: the open one at start, every one once the page's
// first frame is up (the first frame builds and styles one screen, not four);
// a screen stays mounted from then on, so a tab keeps its state when left.
import { startTransition, useCallback, useEffect, useRef, useState } from "react";
import { TAB_IDS, type TabId } from "../appearance/brand";
import { readStored, writeStored } from "../lib/storage";
import { anyDialogOpen } from "../lib/useAutoRefresh";
import { KEY_ACTIVE_TAB, parseActiveTab, tabForShortcut } from "./shellModel";

const SCROLL_CONTAINERS: Record<TabId, string[]> = {
  transfers: [".transfer-queue-scroll"],
  drive: [".drive-table-wrap", ".pane-table-wrap", ".drive-grid-wrap"],
  shared: [".drive-table-wrap", ".drive-grid-wrap"],
  settings: [],
};

export function useTabs() {
  const [activeTab, setActiveTab] = useState<TabId>(() =>
    parseActiveTab(readStored(KEY_ACTIVE_TAB)),
  );
  const [mounted, setMounted] = useState<ReadonlySet<TabId>>(() => new Set([activeTab]));
  const scrollMemory = useRef<Record<TabId, number[]>>({
    transfers: [],
    drive: [],
    shared: [],
    settings: [],
  });
  const scrollAreaRef = useRef<HTMLDivElement>(null);
  const hostRefs = useRef<Partial<Record<TabId, HTMLDivElement | null>>>({});

  const scrollContainers = useCallback((tab: TabId): HTMLElement[] => {
    if (tab === "settings") return scrollAreaRef.current ? [scrollAreaRef.current] : [];
    const host = hostRefs.current[tab];
    if (!host) return [];
    return SCROLL_CONTAINERS[tab].flatMap((sel) =>
      Array.from(host.querySelectorAll<HTMLElement>(sel)),
    );
  }, []);

  const selectTab = useCallback(
    (tab: TabId) => {
      setActiveTab((current) => {
        if (current === tab) return current;
        scrollMemory.current[current] = scrollContainers(current).map((el) => el.scrollTop);
        return tab;
      });
      setMounted((screens) => (screens.has(tab) ? screens : new Set(screens).add(tab)));
    },
    [scrollContainers],
  );

  /** Mounts every screen, as a transition: the page stays responsive meanwhile. */
  const mountAll = useCallback(() => startTransition(() => setMounted(new Set(TAB_IDS))), []);
  const isMounted = (tab: TabId) => mounted.has(tab);

  // Ctrl+1 … Ctrl+4 open the screens, unless a dialog holds the page.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const tab = tabForShortcut(e);
      if (tab === null || anyDialogOpen()) return;
      e.preventDefault();
      selectTab(tab);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selectTab]);

  // The active tab is stored and its scroll positions come back at the next frame.
  useEffect(() => {
    writeStored(KEY_ACTIVE_TAB, activeTab);
    const frame = requestAnimationFrame(() => {
      const saved = scrollMemory.current[activeTab];
      scrollContainers(activeTab).forEach((el, i) => {
        el.scrollTop = saved[i] ?? 0;
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [activeTab, scrollContainers]);

  /** The props of the element that holds a tab's screen. */
  const host = (tab: TabId, extra = "") => ({
    ref: (el: HTMLDivElement | null) => {
      hostRefs.current[tab] = el;
    },
    className: `tab-host${extra}`,
    hidden: activeTab !== tab,
    "data-tab": tab,
  });

  return { activeTab, selectTab, scrollAreaRef, host, isMounted, mountAll };
}
