// The native <dialog> driven by an `open` prop, with the hand-built light
// dismiss where the engine lacks closedby (WebKitGTK).
import { useEffect, useRef } from "react";
import { attachLightDismiss } from "./lightDismiss";

/**
 * Opens and closes a native modal dialog with `open`, focuses `focus()` when
 * it opens, and reports every close (Escape, a press outside, a button).
 * While `canClose()` is false neither Escape nor a press outside closes it.
 */
export function useModal(
  open: boolean,
  onClose: () => void,
  focus: () => HTMLElement | null,
  canClose: () => boolean = () => true,
) {
  const ref = useRef<HTMLDialogElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const canCloseRef = useRef(canClose);
  canCloseRef.current = canClose;
  const focusRef = useRef(focus);
  focusRef.current = focus;

  useEffect(() => {
    const d = ref.current;
    if (!d) return;
    if (open && !d.open) {
      d.showModal();
      focusRef.current()?.focus();
    } else if (!open && d.open) {
      d.close();
    }
  }, [open]);

  useEffect(() => {
    const d = ref.current;
    if (!d) return undefined;
    const detach = attachLightDismiss(d, {
      canClose: () => canCloseRef.current(),
      onClose: () => d.close(),
    });
    const onCancel = (e: Event) => {
      if (!canCloseRef.current()) e.preventDefault();
    };
    const onDialogClose = () => {
      d.returnValue = "";
      onCloseRef.current();
    };
    d.addEventListener("cancel", onCancel);
    d.addEventListener("close", onDialogClose);
    return () => {
      detach();
      d.removeEventListener("cancel", onCancel);
      d.removeEventListener("close", onDialogClose);
    };
  }, []);

  return ref;
}
