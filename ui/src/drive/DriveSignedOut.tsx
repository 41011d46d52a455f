// What the Drive browser shows without an account: nothing while the
// program has not said yet whether anyone is signed in, then the way in.
import { Folder } from "lucide-react";
import { GoogleSignInButton } from "../components/GoogleSignInButton";

export function DriveSignedOut(props: {
  authKnown: boolean;
  authBusy: boolean;
  onRequireAuth: () => void;
}) {
  if (!props.authKnown) return <div className="drive-empty-state" aria-busy="true" />;
  return (
    <div className="drive-empty-state drive-signed-out">
      <Folder size={34} aria-hidden="true" />
      <h2>Bạn chưa đăng nhập Google Drive</h2>
      <p>
        Đăng nhập tài khoản Google của bạn để duyệt thư mục, tải xuống đa luồng và upload trực tiếp
        vào thư mục chỉ định.
      </p>
      <GoogleSignInButton loading={props.authBusy} onClick={props.onRequireAuth} />
    </div>
  );
}
