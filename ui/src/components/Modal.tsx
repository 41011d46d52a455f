// The page's one modal dialog: shown while mounted, closed by Escape, a
// press outside or its own buttons; a busy dialog refuses to close. Built on
// useModal, which the dialogs that stay mounted use directly.
import type { ReactNode } from "react";
import { useModal } from "../lib/useModal";

export interface ModalProps {
  className?: string;
  labelledBy: string;
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
}

const noFocus = () => null;

export function Modal({ className, labelledBy, busy = false, onClose, children }: ModalProps) {
  const ref = useModal(true, onClose, noFocus, () => !busy);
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
