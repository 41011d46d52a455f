// The screens not shown first, in chunks of their own: the start parses and
// runs only the open screen's code, and the others are fetched when they
// mount (every screen mounts once the first frame is up). The open screen's
// chunk is fetched before the first render (see preloadOpenScreen), so that
// render builds it at once, as it would from the main bundle.
import { type ComponentProps, type ComponentType, lazy } from "react";
import type { DriveBrowser as DriveBrowserType } from "../drive/DriveBrowser";
import { readStored } from "../lib/storage";
import type { SettingsScreen as SettingsScreenType } from "../settings/SettingsScreen";
import { KEY_ACTIVE_TAB, parseActiveTab } from "./shellModel";

interface LaterScreen<P> {
  Screen: ComponentType<P>;
  preload: () => Promise<unknown>;
}

function laterScreen<P extends object>(load: () => Promise<ComponentType<P>>): LaterScreen<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () => {
    loading ??= load().then((component) => (loaded = component));
    return loading;
  };
  const Lazy = lazy(() => preload().then((component) => ({ default: component })));
  function Screen(props: P) {
    // A chunk already in hand renders at once, without a suspended frame.
    const Ready = loaded;
    return Ready ? <Ready {...props} /> : <Lazy {...props} />;
  }
  return { Screen, preload };
}

const drive = laterScreen<ComponentProps<typeof DriveBrowserType>>(() =>
  import("../drive/DriveBrowser").then((m) => m.DriveBrowser),
);
const settings = laterScreen<ComponentProps<typeof SettingsScreenType>>(() =>
  import("../settings/SettingsScreen").then((m) => m.SettingsScreen),
);

export const DriveBrowser = drive.Screen;
export const SettingsScreen = settings.Screen;

/**
 * Fetches the chunk of the screen the page opens on (the stored tab); null
 * for the queue, whose code is in the main bundle.
 */
export function preloadOpenScreen(): Promise<unknown> | null {
  const tab = parseActiveTab(readStored(KEY_ACTIVE_TAB));
  if (tab === "drive" || tab === "shared") return drive.preload();
  if (tab === "settings") return settings.preload();
  return null;
}
