// The local pane's two form dialogs: a new folder on the computer, and the
// ZIP-and-upload options. Each is shown while mounted and owns what is typed
// into it.
import { Archive } from "lucide-react";
import { type FormEvent, useRef, useState } from "react";
import { ErrorMessage } from "../components/ErrorMessage";
import { Modal } from "../components/Modal";
import { type CompressionLevel, ZIP_LEVEL_OPTIONS } from "./localModel";
import type { ZipDraft } from "./useZipDraft";
import "./localDialogs.css";

export function CreateLocalFolderDialog(props: {
  creating: boolean;
  /** Why the last name was refused. */
  error: string | null;
  onSubmit: (name: string) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    props.onSubmit(name);
  };
  return (
    <Modal
      className="local-dialog"
      labelledBy="new-local-folder-title"
      initialFocus={() => inputRef.current}
      onClose={props.onClose}
    >
      <form className="dialog-body" onSubmit={submit}>
        <h2 id="new-local-folder-title" className="dialog-title">
          Tạo thư mục mới trên máy tính
        </h2>
        <label className="local-field">
          <span>Tên thư mục</span>
          <input
            ref={inputRef}
            id="new-local-folder-input"
            className="local-text-input"
            type="text"
            value={name}
            placeholder="Ví dụ: Tai_ve_Drive"
            autoComplete="off"
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        {props.error && (
          <div className="error-banner" role="alert">
            <ErrorMessage error={props.error} />
          </div>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={props.onClose}>
            Hủy
          </button>
          <button type="submit" className="btn btn-primary" disabled={props.creating}>
            {props.creating ? "Đang tạo..." : "Tạo thư mục"}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function ZipDialog(props: { draft: ZipDraft; count: number; target: string }) {
  const { draft, count, target } = props;
  const { zipping } = draft;
  const [archiveName, setArchiveName] = useState(draft.openedWith ?? "");
  const inputRef = useRef<HTMLInputElement>(null);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void draft.submit(archiveName);
  };
  // While the job is being handed over the dialog stays: its answer decides
  // whether it closes or shows the failure.
  return (
    <Modal
      className="local-dialog zip-dialog"
      labelledBy="zip-dialog-title"
      busy={zipping}
      initialFocus={() => inputRef.current}
      onClose={draft.close}
    >
      <form className="dialog-body" onSubmit={submit}>
        <h2 id="zip-dialog-title" className="dialog-title">
          Nén ZIP rồi tải lên Google Drive
        </h2>
        <p className="dialog-desc">
          Gom {count} mục đã chọn thành 1 tệp <strong>.zip</strong> và tải thẳng vào thư mục{" "}
          <strong>{target}</strong>.
        </p>
        <label className="local-field">
          <span>Tên tệp nén (.zip)</span>
          <input
            ref={inputRef}
            id="zip-archive-name-input"
            className="local-text-input"
            type="text"
            value={archiveName}
            placeholder="Ví dụ: Tai_lieu_du_an.zip"
            autoComplete="off"
            disabled={zipping}
            onChange={(e) => setArchiveName(e.target.value)}
          />
        </label>
        <label className="local-field">
          <span>Mức độ nén</span>
          <select
            id="zip-level-select"
            className="local-select"
            value={draft.level}
            disabled={zipping}
            onChange={(e) => draft.setLevel(e.target.value as CompressionLevel)}
          >
            {ZIP_LEVEL_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
        <label className="delete-permanent-box">
          <input
            type="checkbox"
            checked={draft.keepLocalCopy}
            disabled={zipping}
            onChange={(e) => draft.setKeepLocalCopy(e.target.checked)}
          />
          <span>
            Giữ lại bản sao <code>.zip</code> trong thư mục máy tính hiện tại (nếu bỏ chọn, app sẽ
            tự dọn tệp tạm sau khi tải lên xong)
          </span>
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={zipping} onClick={draft.close}>
            Hủy
          </button>
          <button
            type="submit"
            className="btn btn-primary"
            disabled={zipping || !archiveName.trim()}
          >
            <Archive size={15} aria-hidden="true" />
            {zipping ? "Đang nén ZIP..." : "Nén và tải lên ngay"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
