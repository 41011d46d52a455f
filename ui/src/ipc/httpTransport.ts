// The page in a browser, served by the engine's HTTP listener
// (`tessavon daemon --listen`): the second way into the program, beside the
// window's script message handler. Commands go to POST /rpc as JSON-RPC 2.0
// and answer the same records; events come from GET /events (Server-Sent
// Events whose data is the engine's notification). The session cookie the
// sign-in page set travels by itself; the custom header marks every call as
// the page's own. Without a session, the page goes to the sign-in form.

import { SERVER_AWAY_TEXT } from "./engineLink";

export const REQUEST_HEADER = "X-Tessavon-Request";
export const BROWSER_ONLY_TEXT = "Không dùng được khi mở Tessavon trong trình duyệt.";
export const SIGNED_OUT_TEXT = "Phiên đăng nhập đã hết; hãy đăng nhập lại.";

/** Who is signed in, and to which machine (GET /session). */
export interface BrowserSession {
  machine: string;
  name: string;
  scope: "read" | "control";
  version: string;
}

/** Whether this page was opened from the listener in a browser. */
export function isBrowserPage(w: Window | undefined = globalThis.window): boolean {
  const loc = w?.location;
  return loc?.protocol === "http:" || loc?.protocol === "https:";
}

// Every address here is relative to the page: a reverse proxy may serve it
// under a path of its own (the listener's --base-path).
// Set once the page is on its way to the sign-in page: a call that meets the
// ended session meanwhile must not start the navigation again (a second one
// aborts the first).
let leavingForSignIn = false;

function toSignIn(): void {
  if (typeof window === "undefined" || leavingForSignIn) return;
  if (window.location.pathname.endsWith("/signin")) return;
  leavingForSignIn = true;
  window.location.assign("signin");
}

let nextId = 1;

// The listener answers 429 before it reads a call when this browser's address
// sent more than its share (a page starting asks a few dozen things at once,
// two pages of one machine more): the command has not run, so the call waits
// as long as the answer says and is sent again, rather than leaving the page
// without, say, its account.
const BUSY_RETRIES = 3;

function retryAfterMs(res: Response): number {
  const seconds = Number(res.headers.get("Retry-After"));
  return Number.isFinite(seconds) && seconds > 0 ? Math.min(seconds, 10) * 1000 : 1000;
}

/** What a call answers while the server does not: it is away, not broken. */
export const ENGINE_AWAY_TEXT = `${SERVER_AWAY_TEXT} (có thể đang khởi động lại); xin thử lại sau giây lát.`;

async function postCall(cmd: string, args: Record<string, unknown>): Promise<Response> {
  for (let attempt = 0; ; attempt++) {
    const id = nextId;
    nextId += 1;
    const res = await fetch("rpc", {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", [REQUEST_HEADER]: "1" },
      body: JSON.stringify({ jsonrpc: "2.0", id, method: cmd, params: args }),
    }).catch(() => {
      throw ENGINE_AWAY_TEXT;
    });
    // A proxy in front answers for a server that is down.
    if (res.status === 502 || res.status === 503 || res.status === 504) throw ENGINE_AWAY_TEXT;
    if (res.status !== 429 || attempt >= BUSY_RETRIES) return res;
    await new Promise((resolve) => setTimeout(resolve, retryAfterMs(res)));
  }
}

/** One command of the table over POST /rpc; rejects with the command's error text. */
export async function httpInvoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const res = await postCall(cmd, args);
  if (res.status === 401) {
    toSignIn();
    throw SIGNED_OUT_TEXT;
  }
  const answer = (await res.json().catch(() => null)) as {
    result?: unknown;
    error?: { message?: unknown };
  } | null;
  if (answer && "result" in answer) return answer.result as T;
  const message = answer?.error?.message ?? (answer as { error?: unknown } | null)?.error;
  throw typeof message === "string" ? message : `HTTP ${res.status}`;
}

/** One entry of a folder on the server, as the folder picker shows it. */
export interface ServerFolderEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  modifiedMs: number | null;
}

/** A folder inside the server's upload roots; `parentPath` is null at a root. */
export interface ServerFolderListing {
  currentPath: string;
  parentPath: string | null;
  roots: ServerFolderEntry[];
  entries: ServerFolderEntry[];
}

/**
 * A folder of the server's upload roots, every page of it (null: the first
 * root). The listener refuses a folder outside the roots with its own text.
 */
export async function listServerFolder(path: string | null): Promise<ServerFolderListing> {
  let cursor: string | null = null;
  let listing: ServerFolderListing | null = null;
  const entries: ServerFolderEntry[] = [];
  do {
    const page: ServerFolderListing & { nextCursor?: string | null } = await httpInvoke(
      "list_server_folder",
      { path, cursor, limit: 5000 },
    );
    listing ??= page;
    entries.push(...(page.entries ?? []));
    cursor = page.nextCursor ?? null;
  } while (cursor);
  return { ...listing, entries };
}

let session: Promise<BrowserSession | null> | null = null;

/** The signed-in session, asked once. */
export function browserSession(): Promise<BrowserSession | null> {
  session ??= fetch("session", { credentials: "same-origin" })
    .then((res) => (res.ok ? (res.json() as Promise<BrowserSession>) : null))
    .catch(() => null);
  return session;
}

/**
 * Ends this browser's session (the server's Google account stays signed
 * in) and goes to the sign-in form.
 */
export async function browserSignOut(): Promise<void> {
  await fetch("signout", {
    method: "POST",
    credentials: "same-origin",
    headers: { [REQUEST_HEADER]: "1" },
  }).catch(() => null);
  session = null;
  leavingForSignIn = true;
  window.location.assign("signin");
}

// How long a page waits before it opens a stream the browser gave up on:
// the listener's own "retry:".
const STREAM_RETRY_MS = 2000;

/**
 * The engine's events, from one EventSource shared by every listener; it
 * reconnects by itself and sends the last id it saw, so the engine replays
 * what was missed (or says "engine:resync"). Returns the stop function.
 */
export function openEventStream(emit: (event: string, payload: unknown) => void): () => void {
  // The page's link to the engine is this stream: while it reconnects the
  // engine is away (a restart, a stop), and once it is open again the page
  // reads its state anew, as a window attached to a restarted engine does.
  let away = false;
  let source: EventSource | null = null;
  let retry: ReturnType<typeof setTimeout> | undefined;
  const open = () => {
    const current = new EventSource("events", { withCredentials: true });
    source = current;
    current.onerror = () => {
      if (!away) {
        away = true;
        emit("engine:link", { state: "lost" });
      }
      // The browser tries again by itself after a network error, but gives
      // up for good on an answer that is not a stream (a server still
      // starting, a proxy's error page): this page then opens a new one.
      if (current.readyState === EventSource.CLOSED && !leavingForSignIn)
        retry = setTimeout(open, STREAM_RETRY_MS);
    };
    current.onopen = () => {
      if (!away) return;
      away = false;
      emit("engine:link", { state: "reconnected" });
    };
    current.onmessage = (message: MessageEvent<string>) => {
      try {
        const note = JSON.parse(message.data) as {
          params?: { event?: unknown; payload?: unknown };
        };
        if (typeof note.params?.event === "string") emit(note.params.event, note.params.payload);
      } catch {
        // Not one of the engine's notifications: nothing to hand on.
      }
    };
  };
  open();
  return () => {
    clearTimeout(retry);
    source?.close();
  };
}
