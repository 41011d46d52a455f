// The local pane's two form dialogs: a new folder on the computer, and the
// ZIP-and-upload options.
import { Archive } from "lucide-react";
import { type FormEvent, useRef } from "react";
import { useModal } from "../lib/useModal";
import { type CompressionLevel, ZIP_LEVEL_OPTIONS } from "./localModel";
import "./localDialogs.css";

export interface CreateFolderDialogProps {
  open: boolean;
  name: string;
  creating: boolean;
  onNameChange: (name: string) => void;
  onSubmit: () => void;
  onClose: () => void;
}

export function CreateLocalFolderDialog({
  open,
  name,
  creating,
  onNameChange,
  onSubmit,
  onClose,
}: CreateFolderDialogProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const ref = useModal(open, onClose, () => inputRef.current);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <dialog
      ref={ref}
      className="local-dialog"
      aria-labelledby="new-local-folder-title"
      {...{ closedby: "any" }}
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
            onChange={(e) => onNameChange(e.target.value)}
          />
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={() => ref.current?.close()}>
            Hủy
          </button>
          <button type="submit" className="btn btn-primary" disabled={creating}>
            {creating ? "Đang tạo..." : "Tạo thư mục"}
          </button>
        </div>
      </form>
    </dialog>
  );
}

export interface ZipDialogProps {
  open: boolean;
  count: number;
  target: string;
  archiveName: string;
  level: CompressionLevel;
  keepLocalCopy: boolean;
  zipping: boolean;
  onArchiveNameChange: (name: string) => void;
  onLevelChange: (level: CompressionLevel) => void;
  onKeepLocalCopyChange: (keep: boolean) => void;
  onSubmit: () => void;
  onClose: () => void;
}

export function ZipDialog(props: ZipDialogProps) {
  const { open, count, target, archiveName, level, keepLocalCopy, zipping } = props;
  const inputRef = useRef<HTMLInputElement>(null);
  const zippingRef = useRef(zipping);
  zippingRef.current = zipping;
  // While the job is being handed over the dialog stays: its answer decides
  // whether it closes or shows the failure.
  const ref = useModal(
    open,
    props.onClose,
    () => inputRef.current,
    () => !zippingRef.current,
  );
  const submit = (e: FormEvent) => {
    e.preventDefault();
    props.onSubmit();
  };
  return (
    <dialog
      ref={ref}
      className="local-dialog zip-dialog"
      aria-labelledby="zip-dialog-title"
      {...(zipping ? {} : { closedby: "any" })}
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
            onChange={(e) => props.onArchiveNameChange(e.target.value)}
          />
        </label>
        <label className="local-field">
          <span>Mức độ nén</span>
          <select
            id="zip-level-select"
            className="local-select"
            value={level}
            disabled={zipping}
            onChange={(e) => props.onLevelChange(e.target.value as CompressionLevel)}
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
            checked={keepLocalCopy}
            disabled={zipping}
            onChange={(e) => props.onKeepLocalCopyChange(e.target.checked)}
          />
          <span>
            Giữ lại bản sao <code>.zip</code> trong thư mục máy tính hiện tại (nếu bỏ chọn, app sẽ
            tự dọn tệp tạm sau khi tải lên xong)
          </span>
        </label>
        <div className="dialog-actions">
          <button
            type="button"
            className="btn"
            disabled={zipping}
            onClick={() => ref.current?.close()}
          >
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
    </dialog>
  );
}
