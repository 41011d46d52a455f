// Signing the server's Google account out, from a browser: a separate action
// of the accounts list, never the page's own "Đăng xuất" (which ends only
// this browser's session). It is asked twice, since it stops the server's
// Drive for everyone who uses it and cannot be undone from a browser.
import { LogOut } from "lucide-react";
import { useState } from "react";
import { ConfirmDialog } from "../components/ConfirmDialog";

export const SERVER_SIGN_OUT_TEXT = "Đăng xuất Google trên máy chủ";

export interface ServerSignOutProps {
  email: string;
  busy: boolean;
  onSignOut: () => void;
}

export function ServerSignOut({ email, busy, onSignOut }: ServerSignOutProps) {
  const [step, setStep] = useState<0 | 1 | 2>(0);
  const close = () => setStep(0);
  return (
    <>
      <button
        type="button"
        className="btn btn-ghost btn-sm account-server-signout"
        disabled={busy}
        onClick={() => setStep(1)}
      >
        <LogOut size={14} />
        {SERVER_SIGN_OUT_TEXT}
      </button>
      {step === 1 && (
        <ConfirmDialog
          className="server-signout-dialog"
          titleId="server-signout-title"
          title={`${SERVER_SIGN_OUT_TEXT}?`}
          confirmText="Tiếp tục"
          tone="danger"
          busy={busy}
          onConfirm={() => setStep(2)}
          onClose={close}
        >
          <p className="dialog-desc">
            Máy chủ sẽ thôi dùng tài khoản {email}: mọi trình duyệt và tập lệnh dùng máy chủ này đều
            không truy cập được Drive của tài khoản đó nữa.
          </p>
        </ConfirmDialog>
      )}
      {step === 2 && (
        <ConfirmDialog
          className="server-signout-dialog"
          titleId="server-signout-again-title"
          title="Chắc chắn đăng xuất Google trên máy chủ?"
          confirmText="Đăng xuất Google"
          confirmIcon={<LogOut size={14} />}
          tone="danger"
          busy={busy}
          onConfirm={() => {
            close();
            onSignOut();
          }}
          onClose={close}
        >
          <p className="dialog-desc">
            Không đăng nhập lại được từ trình duyệt: việc đó phải làm trên chính máy chủ.
          </p>
        </ConfirmDialog>
      )}
    </>
  );
}
