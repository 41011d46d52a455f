// The Drive browser's error banner (it hides itself after a while unless the
// pointer rests on it) and the banner of the share links just made.
import { Check, Copy, ExternalLink, Share2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { DRIVE_SHARED_WITH_ME_URL, openUrl } from "../ipc/shell";
import { ErrorMessage } from "../components/ErrorMessage";
import { mentionsDriveWeb } from "./driveModel";
import type { ShareResult } from "./useShareResult";
import "./driveBanners.css";

const ERROR_HIDE_MS = 8_000;

export function DriveErrorBanner({ error, onClose }: { error: string; onClose: () => void }) {
  const [hover, setHover] = useState(false);
  useEffect(() => {
    if (hover) return undefined;
    const timer = setTimeout(onClose, ERROR_HIDE_MS);
    return () => clearTimeout(timer);
  }, [error, hover, onClose]);
  return (
    <div
      className="error-banner drive-error-banner"
      role="alert"
      style={{ margin: "0 12px 8px" }}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
    >
      <ErrorMessage error={error} />
      <span className="drive-error-actions">
        {mentionsDriveWeb(error) && (
          <button
            type="button"
            className="btn btn-ghost btn-xs"
            onClick={() => void openUrl(DRIVE_SHARED_WITH_ME_URL).catch(() => undefined)}
          >
            <ExternalLink size={13} aria-hidden="true" />
            Mở Google Drive
          </button>
        )}
        <button
          type="button"
          className="icon-btn"
          aria-label="Đóng thông báo lỗi"
          title="Đóng thông báo"
          onClick={onClose}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </span>
    </div>
  );
}

export function ShareBanner(props: {
  result: ShareResult;
  onCopy: () => void;
  onClose: () => void;
}) {
  const { links, copied } = props.result;
  return (
    <div className="share-result-banner" role="status">
      <div className="share-result-info">
        <Share2 size={16} aria-hidden="true" className="share-result-glyph" />
        <div>
          <div className="share-result-title">
            {copied
              ? `Đã tạo link công khai và sao chép vào bộ nhớ tạm (${links.length} mục)`
              : `Đã tạo link chia sẻ công khai (${links.length} mục)`}
          </div>
          <div className="share-result-url">
            {links.length === 1 ? links[0].url : links.map((l) => l.name).join(", ")}
          </div>
        </div>
      </div>
      <div className="share-result-actions">
        <button type="button" className="btn btn-sm" onClick={props.onCopy}>
          {copied ? (
            <Check size={14} aria-hidden="true" className="share-copied-glyph" />
          ) : (
            <Copy size={14} aria-hidden="true" />
          )}
          {copied ? "Đã sao chép" : "Sao chép lại"}
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label="Đóng thông báo chia sẻ"
          onClick={props.onClose}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
