// The page's one modal dialog: shown while mounted (or, for a dialog that
// stays mounted, while `open`), closed by Escape, a press outside or its own
// buttons; a busy dialog refuses to close. Built on useModal. A dialog that
// stays mounted builds its content the first time it opens, and keeps it:
// one that never opens costs the page's first render nothing.
import { X } from "lucide-react";
import { type ReactNode, useState } from "react";
import { useModal } from "../lib/useModal";

export interface ModalProps {
  id?: string;
  className?: string;
  labelledBy: string;
  /** For a dialog that stays mounted: whether it is shown. */
  open?: boolean;
  busy?: boolean;
  /** What takes the focus when the dialog opens; else the engine's choice. */
  initialFocus?: () => HTMLElement | null;
  onClose: () => void;
  children: ReactNode;
}

const noFocus = () => null;

export function Modal({
  id,
  className,
  labelledBy,
  open = true,
  busy = false,
  initialFocus = noFocus,
  onClose,
  children,
}: ModalProps) {
  const ref = useModal(open, onClose, initialFocus, () => !busy);
  const [built, setBuilt] = useState(open);
  if (open && !built) setBuilt(true);
  return (
    <dialog
      ref={ref}
      id={id}
      className={className}
      aria-labelledby={labelledBy}
      {...(busy ? {} : { closedby: "any" })}
    >
      {built ? children : null}
    </dialog>
  );
}

/** Closes the dialog that holds the element (its close event does the rest). */
export function closeDialogOf(el: Element | null): void {
  const d = el?.closest("dialog");
  if (d && d.open) d.close();
}

/** A dialog's title with its close button, the title naming the dialog. */
export function DialogHeader({ titleId, children }: { titleId: string; children: ReactNode }) {
  return (
    <div className="dialog-header">
      <h2 id={titleId}>{children}</h2>
      <button
        type="button"
        className="icon-btn"
        aria-label="Đóng hộp thoại"
        onClick={(e) => closeDialogOf(e.currentTarget)}
      >
        <X size={16} />
      </button>
    </div>
  );
}
