// A modal dialog of the Drive browser: shown while mounted, closed by Escape,
// a press outside or its own buttons; a busy dialog refuses to close.
import { type ReactNode, useEffect, useRef } from "react";
import { attachLightDismiss } from "../lib/lightDismiss";

export interface ModalProps {
  className?: string;
  labelledBy: string;
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
}

export function Modal({ className, labelledBy, busy = false, onClose, children }: ModalProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const d = ref.current;
    if (!d) return undefined;
    if (!d.open) d.showModal();
    const detach = attachLightDismiss(d, { canClose: () => !busyRef.current });
    const onCloseEvent = () => {
      d.returnValue = "";
      closeRef.current();
    };
    const onCancel = (e: Event) => {
      if (busyRef.current) e.preventDefault();
    };
    d.addEventListener("close", onCloseEvent);
    d.addEventListener("cancel", onCancel);
    return () => {
      detach();
      d.removeEventListener("close", onCloseEvent);
      d.removeEventListener("cancel", onCancel);
    };
  }, []);

  return (
    <dialog
      ref={ref}
      className={className}
      aria-labelledby={labelledBy}
      {...(busy ? {} : { closedby: "any" })}
    >
      {children}
    </dialog>
  );
}

/** Closes the dialog that holds the element (its close event does the rest). */
export function closeDialogOf(el: Element | null): void {
  const d = el?.closest("dialog");
  if (d && d.open) d.close();
}
