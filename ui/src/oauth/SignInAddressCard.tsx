// The sign-in that waits for Google: its consent address from the start of
// every wait, to copy and open in a browser elsewhere when the one opened
// here shows nothing (or none could be opened). A browser on another
// machine ends on 127.0.0.1 there, which does not reach this one: the
// person pastes the address it ended on, and the sign-in finishes with it.
import { Copy, LogIn } from "lucide-react";
import { type FormEvent, useEffect, useId, useState } from "react";
import { commandApi } from "../api/commandApi";
import { ErrorMessage } from "../components/ErrorMessage";
import { copyText } from "../lib/clipboard";
import { useEventStore } from "../lib/eventStore";
import { signInAddressStore } from "../stores/signInAddress";
import "./signInAddress.css";

export function SignInAddressCard({ waiting }: { waiting: boolean }) {
  const address = useEventStore(signInAddressStore);
  const [copied, setCopied] = useState<boolean | null>(null);
  const [pasted, setPasted] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const titleId = useId();
  const pasteId = useId();
  useEffect(() => {
    setCopied(null);
    setPasted("");
    setError(null);
  }, [address]);
  if (!waiting || !address) return null;

  const copy = async () => setCopied(await copyText(address.url));
  const finish = async (e: FormEvent) => {
    e.preventDefault();
    setSending(true);
    setError(null);
    try {
      // The sign-in's own call answers with the account once it is done.
      await commandApi.finishSignInWithAddress(pasted);
    } catch (err) {
      setError(err);
    } finally {
      setSending(false);
    }
  };
  return (
    <section className="sign-in-address" aria-labelledby={titleId}>
      <h3 id={titleId}>Đang chờ đăng nhập Google</h3>
      <p>
        {address.browserOpened
          ? "Trình duyệt đã được mở. Nếu nó không hiện trang đăng nhập của Google, hãy mở địa chỉ dưới đây trong một trình duyệt (có thể trên máy khác), chọn tài khoản và cấp quyền Google Drive."
          : "Không mở được trình duyệt trên máy này. Hãy mở địa chỉ dưới đây trong một trình duyệt (có thể trên máy khác), chọn tài khoản và cấp quyền Google Drive."}{" "}
        Trên máy này, cửa sổ tự tiếp tục khi xong.
      </p>
      <div className="sign-in-address-body">
        <input
          className="sign-in-address-url"
          aria-label="Địa chỉ đăng nhập Google"
          readOnly
          value={address.url}
          onFocus={(e) => e.currentTarget.select()}
        />
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void copy()}>
          <Copy size={14} aria-hidden="true" />
          Sao chép địa chỉ
        </button>
        <span className="sign-in-address-copied" aria-live="polite">
          {copied === true
            ? "Đã sao chép."
            : copied === false
              ? "Không sao chép được: hãy chọn địa chỉ và sao chép bằng tay."
              : ""}
        </span>
      </div>
      <form className="sign-in-address-paste" onSubmit={(e) => void finish(e)}>
        <label htmlFor={pasteId}>
          Ở máy khác, sau khi cấp quyền trình duyệt dừng ở một trang không mở được (địa chỉ bắt đầu
          bằng http://127.0.0.1): dán địa chỉ đó vào đây.
        </label>
        <div className="sign-in-address-body">
          <input
            id={pasteId}
            className="sign-in-address-url"
            value={pasted}
            placeholder="http://127.0.0.1:…/callback?state=…&code=…"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setPasted(e.target.value)}
          />
          <button
            type="submit"
            className="btn btn-primary btn-sm"
            disabled={sending || pasted.trim() === ""}
          >
            <LogIn size={14} aria-hidden="true" />
            Hoàn tất đăng nhập
          </button>
        </div>
        {error !== null && (
          <div className="error-banner sign-in-address-error" role="alert">
            <ErrorMessage error={error} />
          </div>
        )}
      </form>
    </section>
  );
}
