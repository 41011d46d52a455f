import { ExternalLink, FileJson, KeyRound, RotateCcw } from "lucide-react";
import { type FormEvent, useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import { isCancelledSignIn } from "../api/signIn";
import type { AuthStatus } from "../api/types";
import { GoogleSignInButton } from "../components/GoogleSignInButton";
import { DialogHeader, Modal } from "../components/Modal";
import { errorText } from "../ipc/bridge";
import { useEventStore } from "../lib/eventStore";
import { GOOGLE_CLOUD_CREDENTIALS_URL, openUrl } from "../ipc/shell";
import { forgetSignInAddress, signInAddressStore } from "../stores/signInAddress";
import { SignInAddressCard } from "./SignInAddressCard";
import "./oauth.css";

export interface OAuthSetupDialogProps {
  open: boolean;
  auth: AuthStatus;
  /** Why the dialog opened on its own (a screen needs an account first); null: asked for. */
  reason?: string | null;
  onClose: () => void;
  onAuthUpdated: (status: AuthStatus) => void;
  /** Ends the sign-in that waits for the browser (cancel_sign_in). */
  onCancelSignIn: () => void;
}

export function OAuthSetupDialog({
  open,
  auth,
  reason = null,
  onClose,
  onAuthUpdated,
  onCancelSignIn,
}: OAuthSetupDialogProps) {
  const idRef = useRef<HTMLInputElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const [clientId, setClientId] = useState("");
  const [clientSecret, setClientSecret] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [signingIn, setSigningIn] = useState(false);
  const waiting = useRef(false);
  // Closing the dialog while the browser is out ends that sign-in too: its
  // listener would otherwise hold a port for five minutes.
  const close = () => {
    if (waiting.current) onCancelSignIn();
    onClose();
  };

  // Each opening starts without the last one's texts.
  useEffect(() => {
    if (open) {
      setError(null);
      setMessage(null);
    }
  }, [open]);

  const importFile = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    setError(null);
    try {
      const text = await file.text();
      const status = await commandApi.importOAuthJson(text);
      onAuthUpdated(status);
      setMessage(
        "Đã nhập OAuth Credentials thành công! Bây giờ bấm Đăng nhập với Google để kết nối ngay.",
      );
    } catch (e) {
      setError(
        `Không dùng được tệp "${file.name}": ${errorText(e)} Hãy chọn tệp client_secret_*.json tải về từ Google Cloud (loại Desktop app).`,
      );
    } finally {
      setBusy(false);
      if (fileRef.current) fileRef.current.value = "";
    }
  };

  const save = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    setMessage(null);
    try {
      const status = await commandApi.saveOAuthConfig(clientId, clientSecret);
      onAuthUpdated(status);
      setMessage("Đã lưu Client ID & Secret. Bây giờ có thể bấm Đăng nhập với Google.");
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const reset = async () => {
    setBusy(true);
    setError(null);
    try {
      const status = await commandApi.resetOAuthConfig();
      onAuthUpdated(status);
      setMessage("Đã chuyển về OAuth tích hợp sẵn của Tessavon.");
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const typed = clientId.trim() !== "" && clientSecret.trim() !== "";
  // Once the address is known, its card says what the sign-in waits for.
  const address = useEventStore(signInAddressStore);
  const addressShown = signingIn && address !== null;

  // A client typed in is saved by the same press that signs in with it.
  const signIn = async () => {
    setBusy(true);
    setSigningIn(true);
    waiting.current = true;
    forgetSignInAddress();
    setError(null);
    setMessage("Đang mở trình duyệt... Vui lòng chọn tài khoản và cấp quyền Google Drive.");
    try {
      if (typed) onAuthUpdated(await commandApi.saveOAuthConfig(clientId, clientSecret));
      const status = await commandApi.startOAuthLogin();
      waiting.current = false;
      onAuthUpdated(status);
      if (status.authenticated) close();
    } catch (err) {
      if (!isCancelledSignIn(err)) setError(errorText(err));
      setMessage(null);
    } finally {
      waiting.current = false;
      setBusy(false);
      setSigningIn(false);
    }
  };

  return (
    <Modal
      id="oauth-setup-dialog"
      className="oauth-dialog"
      labelledBy="oauth-dialog-title"
      open={open}
      initialFocus={() => idRef.current}
      onClose={close}
    >
      <div className="dialog-body">
        <DialogHeader titleId="oauth-dialog-title">Cấu hình Google OAuth</DialogHeader>
        {reason && (
          <p className="dialog-desc oauth-reason" role="note">
            {reason} Đăng nhập Google cần OAuth Client: làm một lần theo các bước dưới đây.
          </p>
        )}
        {/* The same steps, in the same order, as docs/google.md's "Create your Google sign-in client". */}
        <ol className="step-list">
          <li>Trong Google Cloud Console, tạo một dự án (hoặc chọn dự án có sẵn).</li>
          <li>
            <strong>APIs &amp; Services → Library</strong>: bật <strong>Google Drive API</strong>.
          </li>
          <li>
            <strong>Google Auth Platform</strong>: đặt tên ứng dụng và e-mail của bạn, chọn{" "}
            <strong>External</strong>; ở <strong>Audience</strong> bấm <strong>Publish app</strong>,
            hoặc thêm tài khoản Google của bạn vào <strong>Test users</strong>. Ứng dụng còn ở trạng
            thái <strong>Testing</strong> thì Google chỉ cho đăng nhập duy trì 7 ngày: sau đó phải
            đăng nhập lại.
          </li>
          <li>
            <strong>Clients → Create client</strong>: loại <strong>Desktop app</strong>, tên tùy ý;
            tải tệp <code>client_secret_*.json</code> mà Google đưa ra.
          </li>
          <li>
            Nhập tệp đó bằng nút bên dưới (hoặc dán Client ID và Client Secret) rồi bấm{" "}
            <strong>Đăng nhập với Google</strong> (Client ID và Secret vừa nhập được lưu cùng lúc):
            trình duyệt mở ra, cho phép truy cập Drive (đánh dấu ô Drive) rồi quay lại cửa sổ này.
            Nếu trình duyệt không mở, hộp thoại hiện địa chỉ để bạn sao chép và mở ở nơi khác.
          </li>
        </ol>
        {auth.hasBuiltinOauth && (
          <p className="dialog-desc">
            Bản dựng này đã có OAuth Client tích hợp sẵn: chỉ cần bấm{" "}
            <strong>Đăng nhập với Google</strong>. Các bước trên chỉ dùng khi bạn muốn dùng Client
            ID riêng.
          </p>
        )}
        <div className="dialog-button-row">
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            onClick={() =>
              openUrl(GOOGLE_CLOUD_CREDENTIALS_URL).catch((e) => setError(errorText(e)))
            }
          >
            <ExternalLink size={14} />
            Mở Google Cloud Console
          </button>
          <label className="btn btn-ghost btn-sm">
            <FileJson size={14} />
            Nhập nhanh tệp client_secret_*.json
            <input
              ref={fileRef}
              type="file"
              accept=".json,application/json"
              hidden
              onChange={(e) => void importFile(e.target.files?.[0])}
            />
          </label>
          {auth.hasBuiltinOauth && auth.usingCustomOauth && (
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              disabled={busy}
              onClick={() => void reset()}
            >
              <RotateCcw size={14} />
              Dùng lại OAuth tích hợp sẵn
            </button>
          )}
        </div>
        <form className="oauth-form" onSubmit={(e) => void save(e)}>
          <label className="field">
            <span>
              Client ID{auth.clientIdPreview ? ` (đang dùng: ${auth.clientIdPreview})` : ""}
            </span>
            <input
              ref={idRef}
              id="oauth-client-id"
              type="text"
              autoComplete="off"
              spellCheck={false}
              placeholder="1234567890-xxxx.apps.googleusercontent.com"
              value={clientId}
              onChange={(e) => setClientId(e.target.value)}
            />
          </label>
          <label className="field">
            <span>Client Secret</span>
            <input
              id="oauth-client-secret"
              type="password"
              autoComplete="off"
              placeholder="GOCSPX-..."
              value={clientSecret}
              onChange={(e) => setClientSecret(e.target.value)}
            />
          </label>
          <div className="dialog-actions">
            <button
              type="submit"
              className="btn btn-ghost"
              disabled={busy || !clientId.trim() || !clientSecret.trim()}
            >
              <KeyRound size={15} />
              Lưu cấu hình riêng
            </button>
            <GoogleSignInButton
              loading={busy}
              loadingLabel={addressShown ? "Đang chờ đăng nhập..." : undefined}
              disabled={!auth.configured && !typed}
              onClick={() => void signIn()}
            />
            {signingIn && (
              <button type="button" className="btn btn-ghost" onClick={onCancelSignIn}>
                Huỷ đăng nhập
              </button>
            )}
          </div>
        </form>
        <SignInAddressCard waiting={signingIn} />
        {/* Room kept for one message, so that saving or signing in does not move the buttons. */}
        <div className="oauth-status" aria-live="polite">
          {error && (
            <div className="error-banner" role="alert">
              {error}
            </div>
          )}
          {message && !addressShown && <div className="success-box">{message}</div>}
        </div>
      </div>
    </Modal>
  );
}
