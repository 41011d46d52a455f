// What the signed-in token may do, for the page in a browser: a read-only
// token sees every control that would change something disabled, with the
// reason as its tooltip, instead of a refusal after the click. Which
// commands only read comes from the command table itself (the generated
// READ_SCOPE_COMMANDS); the listener refuses the rest whatever the page
// shows. In the window every control is the owner's.
import { useSyncExternalStore } from "react";
import { READ_SCOPE_COMMANDS } from "./backendNames.generated";
import { usesBrowserTransport } from "./bridge";
import { browserSession } from "./httpTransport";

export const READ_ONLY_TEXT = "Mã truy cập này chỉ được xem.";

const READ_COMMANDS: ReadonlySet<string> = new Set(READ_SCOPE_COMMANDS);

/** Whether `cmd` only reads, so a read-only token may call it. */
export function isReadCommand(cmd: string): boolean {
  return READ_COMMANDS.has(cmd);
}

let readOnly = false;
let asked = false;
const watchers = new Set<() => void>();

function ask(): void {
  if (asked || !usesBrowserTransport()) return;
  asked = true;
  void browserSession().then((session) => {
    readOnly = session?.scope === "read";
    if (readOnly) for (const watcher of watchers) watcher();
  });
}

function subscribe(watcher: () => void): () => void {
  watchers.add(watcher);
  ask();
  return () => watchers.delete(watcher);
}

/** Whether the page runs with a read-only token (false until the session is known). */
export function useReadOnlyToken(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => readOnly,
    () => false,
  );
}

/** A control's `disabled` and `title` for a command it calls. */
export interface CommandGate {
  disabled: boolean;
  title: string | undefined;
}

/**
 * The gate of a control that calls `cmd`: with a read-only token and a
 * command that changes something, disabled and saying why; else as the
 * control would be (`disabled`, `title`).
 */
export function commandGate(
  readOnlyToken: boolean,
  cmd: string,
  title?: string,
  disabled = false,
): CommandGate {
  if (readOnlyToken && !isReadCommand(cmd)) return { disabled: true, title: READ_ONLY_TEXT };
  return { disabled, title };
}
