// The page's toasts: at most four shown, each removed 3.6 s after it appeared.

export type ToastKind = "success" | "info" | "error";
/** A button on the toast, e.g. one that leads to the queue. */
export interface ToastAction {
  label: string;
  run: () => void;
}
export interface Toast {
  id: string;
  kind: ToastKind;
  message: string;
  action?: ToastAction;
}
export type ToastListener = (toasts: readonly Toast[]) => void;

export const TOAST_LIMIT = 4;
export const TOAST_LIFETIME_MS = 3600;
export const ACTION_TOAST_LIFETIME_MS = 8000;

let toasts: Toast[] = [];
const listeners = new Set<ToastListener>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();

function notify(): void {
  for (const listener of Array.from(listeners)) listener(toasts);
}

function newId(): string {
  const chars = "0123456789abcdefghijklmnopqrstuvwxyz";
  let tail = "";
  for (let i = 0; i < 5; i += 1) tail += chars[Math.floor(Math.random() * 36)];
  return `${Date.now().toString(36)}-${tail}`;
}

function push(kind: ToastKind, message: string, action?: ToastAction): string {
  const item: Toast = action
    ? { id: newId(), kind, message, action }
    : { id: newId(), kind, message };
  toasts = [...toasts, item];
  while (toasts.length > TOAST_LIMIT) {
    const [oldest, ...rest] = toasts;
    toasts = rest;
    const timer = timers.get(oldest.id);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(oldest.id);
  }
  notify();
  timers.set(
    item.id,
    // A toast with a button stays longer, so it can be reached.
    setTimeout(() => dismissToast(item.id), action ? ACTION_TOAST_LIFETIME_MS : TOAST_LIFETIME_MS),
  );
  return item.id;
}

export function dismissToast(id: string): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  if (toasts.some((t) => t.id === id)) {
    toasts = toasts.filter((t) => t.id !== id);
    notify();
  }
}

export function subscribeToasts(listener: ToastListener): () => void {
  listeners.add(listener);
  listener(toasts);
  return () => {
    listeners.delete(listener);
  };
}

export const toast = Object.freeze({
  success: (message: string, action?: ToastAction) => push("success", message, action),
  info: (message: string) => push("info", message),
  error: (message: string) => push("error", message),
});
