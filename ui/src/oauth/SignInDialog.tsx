// A sign-in started away from the signed-out banner (the account card's
// "Thêm tài khoản Google", a screen that needs an account): the same address,
// copy button, paste field and cancel as the banner, in a dialog, so a person
// whose browser shows nothing (or who sits at another machine) can finish it
// from where they started it. Closing the dialog ends the sign-in.
import { useId, useRef } from "react";
import { DialogHeader, Modal } from "../components/Modal";
import { useEventStore } from "../lib/eventStore";
import { signInAddressStore } from "../stores/signInAddress";
import { SignInAddressCard } from "./SignInAddressCard";
import "./oauth.css";

export interface SignInDialogProps {
  open: boolean;
  /** Why a sign-in was asked for here (a screen that needs an account); null: asked for itself. */
  reason: string | null;
  /** Ends the waiting sign-in (cancel_sign_in); its answer closes the dialog. */
  onCancel: () => void;
}

export function SignInDialog({ open, reason, onCancel }: SignInDialogProps) {
  const titleId = useId();
  const address = useEventStore(signInAddressStore);
  // The dialog also closes when the sign-in has ended by itself: only a
  // close while it still waits is a person's cancel.
  const waiting = useRef(open);
  waiting.current = open;
  const close = () => {
    if (waiting.current) onCancel();
  };
  return (
    <Modal className="sign-in-dialog" labelledBy={titleId} open={open} onClose={close}>
      <div className="dialog-body">
        <DialogHeader titleId={titleId}>Đăng nhập Google</DialogHeader>
        {reason && <p className="dialog-desc">{reason}</p>}
        {address === null && (
          <p className="dialog-desc" aria-live="polite">
            Đang mở trình duyệt... Vui lòng chọn tài khoản và cấp quyền Google Drive.
          </p>
        )}
        <SignInAddressCard waiting={open} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-ghost" onClick={onCancel}>
            Huỷ đăng nhập
          </button>
        </div>
      </div>
    </Modal>
  );
}
