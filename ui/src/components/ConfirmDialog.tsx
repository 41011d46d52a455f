// A question asked before something that cannot be taken back (deleting,
// publishing, cancelling an account's tasks): a title, what it will do, and
// two buttons, the cautious one first.
import type { ReactNode } from "react";
import { Modal } from "./Modal";

export interface ConfirmDialogProps {
  className: string;
  titleId: string;
  title: ReactNode;
  /** What the answer will do, and anything else shown above the buttons. */
  children: ReactNode;
  keepText?: string;
  confirmText: ReactNode;
  confirmIcon?: ReactNode;
  tone: "danger" | "primary";
  busy: boolean;
  confirmDisabled?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const { busy } = props;
  return (
    <Modal
      className={props.className}
      labelledBy={props.titleId}
      busy={busy}
      onClose={props.onClose}
    >
      <div className="dialog-body">
        <h1 id={props.titleId} className="dialog-title">
          {props.title}
        </h1>
        {props.children}
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={props.onClose}>
            {props.keepText ?? "Hủy"}
          </button>
          <button
            type="button"
            className={`btn btn-${props.tone}`}
            disabled={busy || props.confirmDisabled}
            onClick={props.onConfirm}
          >
            {props.confirmIcon}
            {props.confirmText}
          </button>
        </div>
      </div>
    </Modal>
  );
}
