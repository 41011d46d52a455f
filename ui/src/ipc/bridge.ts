// The page's one way into the program.
//
// Calls: window.webkit.messageHandlers.ipc.postMessage({cmd, args}) answers a
// promise of the JSON text {"ok": value} or {"err": value}. Text, because
// WebKit does not keep the key order of an object reply; an envelope, so an
// error keeps its JSON value (the promise rejects with that value). A plain
// object envelope is accepted too. Application commands are called by their
// own name; shell facilities as "plugin:{facility}|{command}".
//
// Into the page, the window dispatches one DOM event on window,
// CustomEvent "tessavon:ipc", whose detail is {event, payload} for an event
// the page listens to ("plugin:event|listen") or {channel, message} for a
// message on a channel the page passed as a number in a call's arguments.
// No script object of the shell is put into the page. (An older window that
// injected window.__TESSAVON__ with invoke and listen is still understood.)

import type { EventName } from "./backendNames.generated";
import {
  BROWSER_ONLY_TEXT,
  browserSession,
  httpInvoke,
  isBrowserPage,
  openEventStream,
} from "./httpTransport";

export type Unlisten = () => void;
export type EventHandler<T = unknown> = (payload: T) => void;

interface IpcHandler {
  postMessage(message: unknown): Promise<unknown> | unknown;
}

interface InjectedBridge {
  invoke?: (cmd: string, args?: unknown) => Promise<unknown>;
  listen?: (event: string, handler: (e: { event: string; payload: unknown }) => void) => Unlisten;
}

type WebkitWindow = Window & {
  webkit?: { messageHandlers?: { ipc?: IpcHandler } };
  __TESSAVON__?: InjectedBridge;
};

export const IPC_DOM_EVENT = "tessavon:ipc";

const listeners = new Map<string, Set<EventHandler>>();
// The program's listener id per event name, once it answered.
const registrations = new Map<string, Promise<unknown>>();
const channels = new Map<number, (message: unknown) => void>();
let nextChannel = 1;

function has(o: unknown, key: string): boolean {
  return o !== null && typeof o === "object" && Object.prototype.hasOwnProperty.call(o, key);
}

// The engine link while it is away ("engine:link" lost or failed), for a
// handler that starts listening after it changed (a screen mounted later):
// it is told where the link stands rather than nothing.
const LINK_EVENT = "engine:link";
let linkAway: unknown = undefined;

function holdLinkState(event: string, payload: unknown): void {
  if (event !== LINK_EVENT) return;
  const state = has(payload, "state") ? (payload as { state: unknown }).state : undefined;
  linkAway = state === "lost" || state === "failed" ? payload : undefined;
}

/** Hands one event to the page's listeners; a failing listener does not stop the others. */
export function emitLocal(event: string, payload: unknown): void {
  holdLinkState(event, payload);
  const set = listeners.get(event);
  if (!set) return;
  for (const handler of Array.from(set)) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
}

function receive(detail: unknown): void {
  if (!detail || typeof detail !== "object") return;
  const d = detail as { event?: unknown; payload?: unknown; channel?: unknown; message?: unknown };
  if (typeof d.event === "string") emitLocal(d.event, d.payload);
  else if (typeof d.channel === "number") channels.get(d.channel)?.(d.message);
}

const injected: InjectedBridge | undefined =
  typeof window === "undefined" ? undefined : (window as WebkitWindow).__TESSAVON__;

if (typeof window !== "undefined" && typeof window.addEventListener === "function") {
  window.addEventListener(IPC_DOM_EVENT, (e) => receive((e as CustomEvent).detail));
}

/** Decodes one reply of the ipc handler into its value, or throws its error value. */
export function decodeReply(reply: unknown): unknown {
  let answer = reply;
  if (typeof answer === "string") {
    try {
      answer = JSON.parse(answer);
    } catch {
      throw answer;
    }
  }
  if (has(answer, "ok")) return (answer as { ok: unknown }).ok;
  if (has(answer, "err")) throw (answer as { err: unknown }).err;
  throw answer;
}

export const NO_BRIDGE_TEXT = "Không kết nối được với ứng dụng Tessavon.";

/** One call by name with a JSON object of arguments. */
export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const w = (typeof window === "undefined" ? {} : window) as WebkitWindow;
  const channel = w.webkit?.messageHandlers?.ipc;
  if (channel && typeof channel.postMessage === "function") {
    const reply = await channel.postMessage({ cmd, args });
    return decodeReply(reply) as T;
  }
  if (injected?.invoke) return (await injected.invoke(cmd, args)) as T;
  if (isBrowserPage()) return (await browserInvoke(cmd, args)) as T;
  throw NO_BRIDGE_TEXT;
}

/** Whether the page talks to the program over HTTP (opened in a browser), not through the window. */
export function usesBrowserTransport(): boolean {
  const w = (typeof window === "undefined" ? {} : window) as WebkitWindow;
  return !w.webkit?.messageHandlers?.ipc && !injected?.invoke && isBrowserPage();
}

let eventStream: (() => void) | null = null;

/**
 * The page in a browser (the daemon's HTTP listener): commands over POST
 * /rpc, events from one event stream; of the window's own facilities only
 * the version answers, the others say they need the window.
 */
async function browserInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  if (cmd === "plugin:event|listen") {
    eventStream ??= openEventStream(emitLocal);
    return 1;
  }
  if (cmd === "plugin:event|unlisten") return null;
  if (cmd === "plugin:app|version") return (await browserSession())?.version ?? "";
  if (cmd.startsWith("plugin:")) throw BROWSER_ONLY_TEXT;
  return httpInvoke(cmd, args);
}

/**
 * Subscribes to an event of the program. The program is told once per event
 * name with "plugin:event|listen" and released when the last listener goes.
 */
export function listen<T = unknown>(event: EventName, handler: EventHandler<T>): Unlisten {
  if (injected?.listen) {
    return injected.listen(event, (e) => handler(e.payload as T));
  }
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry: EventHandler = (payload) => handler(payload as T);
  set.add(entry);
  if (event === LINK_EVENT && linkAway !== undefined) {
    queueMicrotask(() => {
      if (set.has(entry) && linkAway !== undefined) entry(linkAway);
    });
  }
  if (!registrations.has(event)) {
    registrations.set(
      event,
      invoke("plugin:event|listen", { event }).catch(() => null),
    );
  }
  return () => {
    set.delete(entry);
    if (set.size > 0 || listeners.get(event) !== set) return;
    listeners.delete(event);
    const registration = registrations.get(event);
    registrations.delete(event);
    void registration?.then((eventId) => {
      if (typeof eventId === "number")
        invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
    });
  };
}

/** A channel for one call's messages: pass `id` in the call's arguments. */
export function openChannel(onMessage: (message: unknown) => void): {
  id: number;
  close: () => void;
} {
  const id = nextChannel;
  nextChannel += 1;
  channels.set(id, onMessage);
  return { id, close: () => channels.delete(id) };
}

/** A failure's text as screens show it: the error value converted to a string. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
