// The sign-in that waits for Google when no browser could be opened for it:
// its consent address, to copy and open in a browser elsewhere.
import { Copy } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { copyText } from "../lib/clipboard";
import { useEventStore } from "../lib/eventStore";
import { signInAddressStore } from "../stores/signInAddress";
import "./signInAddress.css";

export function SignInAddressCard({ waiting }: { waiting: boolean }) {
  const address = useEventStore(signInAddressStore);
  const [copied, setCopied] = useState<boolean | null>(null);
  const titleId = useId();
  useEffect(() => setCopied(null), [address]);
  if (!waiting || !address || address.browserOpened) return null;

  const copy = async () => setCopied(await copyText(address.url));
  const body = (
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
  );
  return (
    <section className="sign-in-address" aria-labelledby={titleId}>
      <h3 id={titleId}>Đang chờ đăng nhập Google</h3>
      <p>
        Không mở được trình duyệt trên máy này. Hãy mở địa chỉ dưới đây trong một trình duyệt (có
        thể trên máy khác), chọn tài khoản và cấp quyền Google Drive: cửa sổ này tự tiếp tục khi
        xong.
      </p>
      {body}
    </section>
  );
}
