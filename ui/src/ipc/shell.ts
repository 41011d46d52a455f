// The shell's facilities as the page uses them, each one "plugin:" call.
import { invoke, listen, openChannel, usesBrowserTransport, type Unlisten } from "./bridge";
import { BROWSER_ONLY_TEXT } from "./httpTransport";

/**
 * Whether the window's own facilities are there: the native file dialog,
 * reveal in folder, files dragged from the desktop, the tray. A browser has
 * none of them, so the page hides what needs them (the open dialog becomes
 * the server's picker).
 */
export function hasWindowFacilities(): boolean {
  return !usesBrowserTransport();
}

export type WindowTheme = "light" | "dark" | null;

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export function setWindowTheme(theme: WindowTheme): Promise<void> {
  return invoke("plugin:window|set_theme", { value: theme }) as Promise<void>;
}

export function startDragging(): Promise<void> {
  return invoke("plugin:window|start_dragging") as Promise<void>;
}

export function toggleMaximize(): Promise<void> {
  return invoke("plugin:window|toggle_maximize") as Promise<void>;
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}

export type DialogAnswer = string | string[] | null;
export type ServerPicker = (options: Readonly<OpenDialogOptions>) => Promise<DialogAnswer>;

let serverPicker: ServerPicker | null = null;

/**
 * In a browser the open dialog is a picker of the server's upload roots
 * (the page's picker component offers itself here); null withdraws it.
 */
export function provideServerPicker(picker: ServerPicker | null): void {
  serverPicker = picker;
}

/**
 * The open dialog: null when cancelled, a path, or a list with `multiple`.
 * In the window it is the system's own; in a browser, the server's picker.
 */
export function openNativeDialog(options: OpenDialogOptions = {}): Promise<DialogAnswer> {
  const frozen = Object.freeze({ ...options });
  if (usesBrowserTransport())
    return serverPicker ? serverPicker(frozen) : Promise.reject(BROWSER_ONLY_TEXT);
  return invoke<DialogAnswer>("plugin:dialog|open", { options: frozen });
}

// The only pages the interface opens in the browser. Nothing built from data
// (Drive names, answers, notes) is ever handed to the opener.
export const GOOGLE_CLOUD_CREDENTIALS_URL = "https://console.cloud.google.com/apis/credentials";
export const DRIVE_SHARED_WITH_ME_URL = "https://drive.google.com/drive/shared-with-me";
const OPENABLE_URLS: ReadonlySet<string> = new Set([
  GOOGLE_CLOUD_CREDENTIALS_URL,
  DRIVE_SHARED_WITH_ME_URL,
]);

export function openUrl(url: string): Promise<void> {
  if (!OPENABLE_URLS.has(url)) return Promise.reject("Địa chỉ này không được phép mở.");
  return invoke("plugin:opener|open_url", { url }) as Promise<void>;
}

export function restartApp(): Promise<void> {
  return invoke("plugin:process|restart") as Promise<void>;
}

/** The update record a check answers (only these fields are read). */
export interface UpdateRecord {
  rid?: number;
  version: string;
  date?: string | null;
  body?: string | null;
  currentVersion?: string;
  [key: string]: unknown;
}

/** Where updates come from, and whether this build can verify (so install) one. */
export interface UpdateSource {
  origin: string | null;
  canInstall: boolean;
}

export function updateSource(): Promise<UpdateSource> {
  return invoke<Partial<UpdateSource> | null>("plugin:updater|source").then((r) => ({
    origin: typeof r?.origin === "string" ? r.origin : null,
    canInstall: r?.canInstall === true,
  }));
}

export function checkForUpdate(): Promise<UpdateRecord | null> {
  return invoke<UpdateRecord | null>("plugin:updater|check").then((r) =>
    r && typeof r === "object" && typeof r.version === "string" ? r : null,
  );
}

/** Lets the window forget an update record it handed out. */
export function releaseUpdate(update: UpdateRecord): Promise<void> {
  if (typeof update.rid !== "number") return Promise.resolve();
  return invoke("plugin:resources|close", { rid: update.rid }) as Promise<void>;
}

export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

/**
 * Downloads and installs the update. Progress comes on a channel of its own,
 * passed as `onEvent`: {event: "Started" | "Progress" | "Finished", data}.
 */
export async function downloadAndInstall(
  update: UpdateRecord,
  onEvent: (e: DownloadEvent) => void,
): Promise<void> {
  const channel = openChannel((message) => {
    if (message && typeof message === "object") onEvent(message as DownloadEvent);
  });
  try {
    await invoke("plugin:updater|download_and_install", {
      rid: update.rid ?? null,
      onEvent: channel.id,
    });
  } finally {
    channel.close();
  }
}

export interface DragDropPayload {
  paths?: string[];
}

export const DRAG_EVENTS = {
  enter: "window:drag-enter",
  over: "window:drag-over",
  drop: "window:drag-drop",
  leave: "window:drag-leave",
} as const;

/** The window's file drag-and-drop reports; a drop carries the local paths. */
export function onDragDrop(
  handler: (kind: keyof typeof DRAG_EVENTS, paths: string[]) => void,
): Unlisten {
  const stops = (Object.keys(DRAG_EVENTS) as (keyof typeof DRAG_EVENTS)[]).map((kind) =>
    listen<DragDropPayload>(DRAG_EVENTS[kind], (payload) => {
      const paths = Array.isArray(payload?.paths)
        ? payload.paths.filter((p) => typeof p === "string")
        : [];
      handler(kind, paths);
    }),
  );
  return () => stops.forEach((s) => s());
}

/**
 * Elements marked data-drag-region move the window when pressed with the
 * main button (not on a control inside them); a double click toggles
 * maximised state.
 */
export function installDragRegions(doc: Document): () => void {
  const isRegion = (target: EventTarget | null): boolean => {
    if (!(target instanceof Element)) return false;
    if (target.closest("button, input, select, textarea, a, [role=button], [contenteditable]"))
      return false;
    return target.closest("[data-drag-region]") !== null;
  };
  const down = (e: MouseEvent) => {
    if (e.button !== 0 || !isRegion(e.target)) return;
    if (e.detail === 2) toggleMaximize().catch(() => undefined);
    else startDragging().catch(() => undefined);
  };
  doc.addEventListener("mousedown", down);
  return () => doc.removeEventListener("mousedown", down);
}
