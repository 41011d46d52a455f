import type { AuthStatus } from "../api/types";
import { GoogleSignInButton } from "../components/GoogleSignInButton";
import { useEventStore } from "../lib/eventStore";
import { SignInAddressCard } from "../oauth/SignInAddressCard";
import { signInAddressStore } from "../stores/signInAddress";
import "./signInBanner.css";

export interface SignInBannerProps {
  auth: AuthStatus;
  busy: boolean;
  /** Whether the sign-in that waits was started here (else a dialog shows its address). */
  waitsHere: boolean;
  onSignIn: () => void;
  onCancel: () => void;
}

/** Why the page cannot reach Drive, and the way to fix it: a first sign-in or a new one. */
export function SignInBanner({ auth, busy, waitsHere, onSignIn, onCancel }: SignInBannerProps) {
  const again = auth.authenticated && auth.needsSignIn;
  const who = auth.userEmail || auth.userName;
  const address = useEventStore(signInAddressStore);
  const waitingForGoogle = waitsHere && address !== null;
  return (
    <section className={again ? "signin-banner is-expired" : "signin-banner"} role="status">
      <div>
        <h2>
          {again
            ? `Cần đăng nhập lại${who ? ` ${who}` : ""}`
            : "Đăng nhập tài khoản Google để bắt đầu tăng tốc tải lên và tải về"}
        </h2>
        <p>
          {again
            ? "Quyền truy cập Google Drive của tài khoản này đã hết hiệu lực hoặc bị thu hồi, nên mọi thao tác với Drive đều dừng. Đăng nhập lại để tiếp tục; hàng đợi được giữ nguyên."
            : auth.configured
              ? "Chỉ cần 1 chạm — trình duyệt sẽ mở để bạn chọn tài khoản Google Drive và cấp quyền an toàn qua OAuth 2.0 PKCE."
              : "Bản dựng này chưa có OAuth Client ID. Bấm nút bên cạnh để nhập Client ID của bạn (hoặc tệp client_secret_*.json tải từ Google Cloud) một lần."}
        </p>
        <SignInAddressCard waiting={waitsHere} />
      </div>
      <div className="signin-banner-actions">
        <GoogleSignInButton
          loading={busy}
          loadingLabel={waitingForGoogle ? "Đang chờ đăng nhập..." : undefined}
          label={again ? "Đăng nhập lại" : undefined}
          onClick={onSignIn}
        />
        {waitsHere && (
          <button type="button" className="btn btn-ghost btn-sm" onClick={onCancel}>
            Huỷ đăng nhập
          </button>
        )}
      </div>
    </section>
  );
}
