import { UploadCloud } from "lucide-react";
import { SIGNED_OUT_OVERLAY_TEXT } from "./shellModel";
import "./dropOverlay.css";

/** Over the whole window while files are dragged over it: where a drop goes, or that it goes nowhere. */
export function DropOverlay({ target, authenticated }: { target: string; authenticated: boolean }) {
  return (
    <div className={authenticated ? "global-drop-overlay" : "global-drop-overlay is-blocked"}>
      <div className="global-drop-card">
        <UploadCloud size={36} />
        {authenticated ? (
          <div>
            Thả tệp hoặc thư mục để tải lên: <strong>{target}</strong>
          </div>
        ) : (
          <div>Chưa thể tải lên</div>
        )}
        <div className="global-drop-sub">
          {authenticated ? "Tự động đẩy vào hàng đợi truyền tải đa luồng" : SIGNED_OUT_OVERLAY_TEXT}
        </div>
      </div>
    </div>
  );
}
