// The page's toasts: at most four shown, each removed 3.6 s after it appeared.

export type ToastKind = "success" | "info" | "error";
export interface Toast {
  id: string;
  kind: ToastKind;
  message: string;
}
export type ToastListener = (toasts: readonly Toast[]) => void;

export const TOAST_LIMIT = 4;
export const TOAST_LIFETIME_MS = 3600;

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

function push(kind: ToastKind, message: string): string {
  const item: Toast = { id: newId(), kind, message };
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
    setTimeout(() => dismissToast(item.id), TOAST_LIFETIME_MS),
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
  success: (message: string) => push("success", message),
  info: (message: string) => push("info", message),
  error: (message: string) => push("error", message),
});
