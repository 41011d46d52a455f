// The page's one way into the program.
//
// Calls: window.webkit.messageHandlers.ipc.postMessage({cmd, args}) answers a
// promise of the JSON text {"ok": value} or {"err": value}. Text, because
// WebKit does not keep the key order of an object reply; an envelope, so an
// error keeps its JSON value (the promise rejects with that value). A plain
// object envelope is accepted too. Application commands are called by their
// own name; shell facilities as "plugin:{facility}|{command}".
//
// Events: the program calls window.__TESSAVON__.emit(name, payload). The page
// defines that receiver itself (read-only), before anything subscribes. When a
// script injected by the window already defined __TESSAVON__ with its own
// invoke and listen, those are used instead.

export type Unlisten = () => void;
export type EventHandler<T = unknown> = (payload: T) => void;

interface IpcHandler {
  postMessage(message: unknown): Promise<unknown> | unknown;
}

interface InjectedBridge {
  invoke?: (cmd: string, args?: unknown) => Promise<unknown>;
  listen?: (event: string, handler: (e: { event: string; payload: unknown }) => void) => Unlisten;
  emit?: (event: string, payload: unknown) => void;
}

type WebkitWindow = Window & {
  webkit?: { messageHandlers?: { ipc?: IpcHandler } };
  __TESSAVON__?: InjectedBridge;
};

const listeners = new Map<string, Set<EventHandler>>();

function has(o: unknown, key: string): boolean {
  return o !== null && typeof o === "object" && Object.prototype.hasOwnProperty.call(o, key);
}

/** Hands one event to the page's listeners; a failing listener does not stop the others. */
export function emitLocal(event: string, payload: unknown): void {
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

function installReceiver(): InjectedBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const w = window as WebkitWindow;
  if (w.__TESSAVON__) return w.__TESSAVON__;
  const receiver = Object.freeze({
    emit(event: unknown, payload: unknown) {
      emitLocal(String(event), payload);
    },
  });
  Object.defineProperty(window, "__TESSAVON__", { value: receiver });
  return undefined;
}

const injected = installReceiver();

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
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const w = (typeof window === "undefined" ? {} : window) as WebkitWindow;
  const channel = w.webkit?.messageHandlers?.ipc;
  if (channel && typeof channel.postMessage === "function") {
    const reply = await channel.postMessage({ cmd, args });
    return decodeReply(reply) as T;
  }
  if (injected?.invoke) return (await injected.invoke(cmd, args)) as T;
  throw NO_BRIDGE_TEXT;
}

/**
 * Subscribes to an event of the program. The program is told with
 * "plugin:event|listen" (a refusal or an older program is ignored: events
 * reach the receiver either way).
 */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  if (injected?.listen) {
    return injected.listen(event, (e) => handler(e.payload as T));
  }
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry: EventHandler = (payload) => handler(payload as T);
  set.add(entry);
  invoke("plugin:event|listen", { event }).catch(() => undefined);
  return () => {
    set.delete(entry);
    if (set.size === 0) {
      listeners.delete(event);
      invoke("plugin:event|unlisten", { event }).catch(() => undefined);
    }
  };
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
