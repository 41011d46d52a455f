// The card that downloads from pasted Drive links and opens the upload
// pickers; folded, it keeps only the link form and the pickers on one line.
import { FolderDown, FolderUp, Link2, Upload } from "lucide-react";
import { type FormEvent, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { AppSettings } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { errorText } from "../ipc/bridge";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import { hasWindowFacilities, openNativeDialog } from "../ipc/shell";
import "./linkCard.css";
import { useOutageError } from "../lib/useOutageError";

export interface LinkCardProps {
  folded: boolean;
  isDragging: boolean;
  authenticated: boolean;
  settings: AppSettings;
  onRequireAuth: () => void;
  onRefresh: () => Promise<void> | void;
  onPickUploads: (folders: boolean) => void;
}

export function LinkCard(props: LinkCardProps) {
  const { folded, isDragging, authenticated, settings, onRequireAuth, onRefresh } = props;
  const [linkText, setLinkText] = useState("");
  // A wrong link is said under its field, not over the queue.
  const [linkError, onError] = useOutageError();
  const [linkBusy, setLinkBusy] = useState(false);
  const [linkMessage, setLinkMessage] = useState<string | null>(null);
  const busyRef = useRef(false);
  // In a browser there is no folder chooser: links land in the server's download folder.
  const windowFacilities = hasWindowFacilities();
  const readOnly = useReadOnlyToken();

  const downloadFromLinks = async (withFolder: boolean) => {
    if (!authenticated) {
      onRequireAuth();
      return;
    }
    if (busyRef.current) return;
    const raw = linkText.trim();
    if (!raw) {
      onError("Vui lòng dán link hoặc ID Google Drive cần tải.");
      return;
    }
    onError(null);
    setLinkMessage(null);
    let target: string | null = null;
    // Into the Settings folder, unless this download (or every one) asks; the chooser opens there.
    if (windowFacilities && (withFolder || settings.askDownloadFolder === true)) {
      try {
        const answer = await openNativeDialog({
          directory: true,
          multiple: false,
          ...(settings.downloadDir ? { defaultPath: settings.downloadDir } : {}),
          title: "Chọn thư mục lưu tệp tải từ link",
        });
        if (typeof answer !== "string" || answer === "") return;
        target = answer;
      } catch (e) {
        onError(errorText(e));
        return;
      }
    }
    busyRef.current = true;
    setLinkBusy(true);
    try {
      const created = await commandApi.enqueueDownloadFromLinks(raw, target);
      setLinkText("");
      setLinkMessage(
        `Đã thêm ${Array.isArray(created) ? created.length : 0} tệp vào hàng đợi tải xuống tốc độ cao.`,
      );
      void onRefresh();
    } catch (e) {
      onError(errorText(e));
    } finally {
      busyRef.current = false;
      setLinkBusy(false);
    }
  };

  const submitLink = (e: FormEvent) => {
    e.preventDefault();
    void downloadFromLinks(false);
  };
  const linkBlank = linkText.trim() === "";
  const classes = ["link-download-card", isDragging ? "dragging" : "", folded ? "is-folded" : ""]
    .filter(Boolean)
    .join(" ");

  const uploads = windowFacilities && (
    <div className="link-card-uploads">
      <button
        type="button"
        className="btn btn-sm"
        title="Chọn tệp từ máy tính để tải lên Drive của tôi"
        onClick={() => props.onPickUploads(false)}
      >
        <Upload size={14} />
        Tải tệp lên
      </button>
      <button
        type="button"
        className="btn btn-sm"
        title="Chọn thư mục từ máy tính để tải lên Drive của tôi"
        onClick={() => props.onPickUploads(true)}
      >
        <FolderUp size={14} />
        Tải thư mục lên
      </button>
    </div>
  );

  const linkGate = commandGate(
    readOnly,
    "enqueue_download_from_links",
    undefined,
    linkBusy || linkBlank,
  );
  const form = (
    <form className="link-form" onSubmit={submitLink}>
      {folded && (
        <span className="link-card-icon" title="Tải xuống từ link Google Drive">
          <Link2 size={16} />
        </span>
      )}
      <input
        type="text"
        className="link-input"
        aria-label="Link hoặc ID Google Drive cần tải xuống"
        placeholder="https://drive.google.com/file/d/... hoặc link thư mục..."
        value={linkText}
        disabled={linkBusy}
        onChange={(e) => {
          setLinkText(e.target.value);
          if (linkMessage) setLinkMessage(null);
          if (linkError) onError(null);
        }}
      />
      <button
        type="submit"
        className="btn btn-primary"
        title={linkGate.title}
        disabled={linkGate.disabled}
      >
        {linkBusy ? "Đang lấy..." : "Tải xuống"}
      </button>
      {windowFacilities && (
        <button
          type="button"
          className="icon-btn link-folder-btn"
          title="Chọn thư mục lưu riêng cho link này"
          aria-label="Chọn thư mục lưu riêng cho link này"
          disabled={linkBusy || linkBlank}
          onClick={() => void downloadFromLinks(true)}
        >
          <FolderDown size={16} />
        </button>
      )}
      {folded && uploads}
    </form>
  );

  return (
    <div className={classes}>
      {!folded && (
        <div className="link-card-head">
          <span className="link-card-icon">
            <Link2 size={18} />
          </span>
          <div className="link-card-titles">
            <h2 className="link-card-title">Tải xuống từ link Google Drive</h2>
            <p className="link-card-hint">
              Dán link tệp, thư mục hoặc Docs/Sheets/Slides (nhiều link cách nhau bởi dấu phẩy /
              khoảng trắng)
            </p>
          </div>
          {uploads}
        </div>
      )}
      {form}
      {linkMessage && (
        <div className="success-box link-success" role="status">
          {linkMessage}
        </div>
      )}
      {linkError && (
        <div className="error-banner link-error" role="alert">
          <ErrorMessage error={linkError} />
        </div>
      )}
    </div>
  );
}
