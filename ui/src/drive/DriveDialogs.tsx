// The Drive browser's dialogs: folder creation, rename, move picker, empty
// trash, deletion, the image preview and the share history.
import { ChevronRight, Copy, Download, Folder, FolderInput, ShieldOff, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { DriveFile } from "../api/types";
import { errorText } from "../ipc/bridge";
import { formatBytes, splitExtension } from "../lib/format";
import { deletionPreview, deletionTexts } from "./actionModel";
import { type Crumb, formatDateTime, MY_DRIVE_CRUMB } from "./driveModel";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { Lightbox } from "../components/Lightbox";
import { Modal } from "../components/Modal";
import { historyRoleLabel, type ShareHistoryEntry } from "../share/shareModel";
import { ErrorMessage } from "../components/ErrorMessage";
import "./driveDialogs.css";

/** Focuses the field and selects its text, or its first `selectTo` characters. */
function useFocusOnOpen(id: string, selectTo?: number) {
  useEffect(() => {
    const el = document.getElementById(id) as HTMLInputElement | null;
    el?.focus();
    if (selectTo === undefined) el?.select();
    else el?.setSelectionRange(0, selectTo);
  }, [id, selectTo]);
}

/** A failure of the dialog's own request, inside the dialog where it can be read. */
function DialogError({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="error-banner dialog-error" role="alert">
      <ErrorMessage error={text} />
    </div>
  );
}

export function CreateFolderDialog(props: {
  busy: boolean;
  error: string | null;
  onSubmit: (name: string) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState("");
  useFocusOnOpen("new-folder-input");
  return (
    <Modal className="drive-dialog" labelledBy="drive-create-title" onClose={props.onClose}>
      <form
        className="dialog-body"
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim() !== "") props.onSubmit(name.trim());
        }}
      >
        <h1 id="drive-create-title" className="dialog-title">
          Tạo thư mục mới trên Google Drive
        </h1>
        <label className="field">
          <span>Tên thư mục</span>
          <input
            id="new-folder-input"
            type="text"
            placeholder="Ví dụ: Backup Video 4K"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <DialogError text={props.error} />
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={props.onClose}>
            Hủy
          </button>
          <button type="submit" className="btn btn-primary" disabled={props.busy}>
            {props.busy ? "Đang tạo..." : "Tạo thư mục"}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function RenameDialog(props: {
  target: DriveFile;
  busy: boolean;
  error: string | null;
  onSubmit: (text: string) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState(props.target.name);
  // A file's name is selected without its extension, as file managers do.
  const target = props.target;
  useFocusOnOpen(
    "rename-drive-input",
    target.isFolder ? undefined : splitExtension(target.name).stem.length,
  );
  return (
    <Modal className="drive-dialog" labelledBy="drive-rename-title" onClose={props.onClose}>
      <form
        className="dialog-body"
        onSubmit={(e) => {
          e.preventDefault();
          props.onSubmit(text);
        }}
      >
        <h1 id="drive-rename-title" className="dialog-title">
          Đổi tên trên Google Drive
        </h1>
        <label className="field">
          <span>Tên mới</span>
          <input
            id="rename-drive-input"
            type="text"
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        </label>
        <DialogError text={props.error} />
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={props.busy} onClick={props.onClose}>
            Hủy
          </button>
          <button
            type="submit"
            className="btn btn-primary"
            disabled={props.busy || text.trim() === ""}
          >
            {props.busy ? "Đang lưu..." : "Lưu tên mới"}
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** The move picker browses Drive's folders itself; only the last listing may answer. */
function useFolderPicker(moving: readonly DriveFile[], onError: (text: string) => void) {
  const [path, setPath] = useState<Crumb[]>(() => [{ ...MY_DRIVE_CRUMB }]);
  const [folders, setFolders] = useState<DriveFile[]>([]);
  const [loading, setLoading] = useState(true);
  const request = useRef(0);
  const folderId = path[path.length - 1].id;
  const errorRef = useRef(onError);
  errorRef.current = onError;
  const movingRef = useRef(moving);
  movingRef.current = moving;

  useEffect(() => {
    const mine = ++request.current;
    const ids = new Set(movingRef.current.map((f) => f.id));
    setLoading(true);
    commandApi
      .listDriveFiles(folderId, null)
      .then((answer) => {
        if (mine === request.current)
          setFolders(answer.filter((f) => f.isFolder && !ids.has(f.id)));
      })
      .catch((error) => {
        if (mine === request.current) errorRef.current(errorText(error));
      })
      .finally(() => {
        if (mine === request.current) setLoading(false);
      });
  }, [path, folderId]);
  useEffect(
    () => () => {
      request.current += 1;
    },
    [],
  );
  return { path, setPath, folders, loading };
}

export function MoveDialog(props: {
  items: DriveFile[];
  busy: boolean;
  onError: (text: string) => void;
  onSubmit: (target: Crumb) => void;
  onClose: () => void;
}) {
  const { busy } = props;
  const picker = useFolderPicker(props.items, props.onError);
  const move = { items: props.items, ...picker };
  const target = move.path[move.path.length - 1];
  return (
    <Modal
      className="drive-dialog move-dialog"
      labelledBy="drive-move-title"
      onClose={props.onClose}
    >
      <div className="dialog-body">
        <h1 id="drive-move-title" className="dialog-title">
          {`Di chuyển ${move.items.length} mục tới thư mục...`}
        </h1>
        <nav className="breadcrumb move-breadcrumb" aria-label="Đường dẫn thư mục đích">
          {move.path.map((c, i) => (
            <span key={`${c.id}-${i}`} className="breadcrumb-step">
              {i > 0 && <ChevronRight size={13} aria-hidden="true" className="breadcrumb-sep" />}
              <button
                type="button"
                className="breadcrumb-btn"
                onClick={() => picker.setPath(move.path.slice(0, i + 1))}
              >
                {c.name}
              </button>
            </span>
          ))}
        </nav>
        <div className="move-folder-list">
          {move.loading ? (
            <div className="move-folder-status">Đang tải danh sách thư mục...</div>
          ) : move.folders.length === 0 ? (
            <div className="move-folder-status">Không có thư mục con bên trong.</div>
          ) : (
            move.folders.map((f) => (
              <button
                key={f.id}
                type="button"
                className="move-folder-item"
                onClick={() => picker.setPath([...move.path, { id: f.id, name: f.name }])}
              >
                <Folder size={15} aria-hidden="true" />
                <span className="move-folder-name">{f.name}</span>
                <ChevronRight size={14} aria-hidden="true" />
              </button>
            ))
          )}
        </div>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={props.onClose}>
            Hủy
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy || move.items.length === 0}
            onClick={() => props.onSubmit(target)}
          >
            <FolderInput size={14} aria-hidden="true" />
            {busy ? "Đang di chuyển..." : `Di chuyển vào "${target.name}"`}
          </button>
        </div>
      </div>
    </Modal>
  );
}

export function EmptyTrashDialog(props: {
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <ConfirmDialog
      className="drive-dialog"
      titleId="drive-empty-title"
      title="Dọn sạch Thùng rác Google Drive?"
      confirmText={props.busy ? "Đang dọn..." : "Xóa vĩnh viễn tất cả"}
      confirmIcon={<Trash2 size={14} aria-hidden="true" />}
      tone="danger"
      busy={props.busy}
      onConfirm={props.onConfirm}
      onClose={props.onClose}
    >
      <p className="dialog-desc">
        Toàn bộ tệp và thư mục trong Thùng rác sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi
        phục.
      </p>
    </ConfirmDialog>
  );
}

export function DeleteDialog(props: {
  items: DriveFile[];
  permanent: boolean;
  removeShared: boolean;
  busy: boolean;
  onPermanentChange: (permanent: boolean) => void;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const { items, permanent, removeShared, busy } = props;
  const texts = deletionTexts(items.length, removeShared, permanent, busy);
  const preview = deletionPreview(items);
  return (
    <ConfirmDialog
      className="drive-dialog delete-dialog"
      titleId="drive-delete-title"
      title={texts.title}
      confirmText={texts.confirm}
      confirmIcon={<Trash2 size={14} aria-hidden="true" />}
      tone="danger"
      busy={busy}
      confirmDisabled={items.length === 0}
      onConfirm={props.onConfirm}
      onClose={props.onClose}
    >
      <p className="dialog-desc">{texts.text}</p>
      <ul className="delete-preview-list">
        {preview.lines.map((line, i) => (
          <li key={items[i].id} title={items[i].name}>
            {line}
          </li>
        ))}
        {preview.more && <li className="delete-more">{preview.more}</li>}
      </ul>
      {!removeShared && (
        <label className={permanent ? "delete-permanent-box active" : "delete-permanent-box"}>
          <input
            type="checkbox"
            checked={permanent}
            disabled={busy}
            onChange={(e) => props.onPermanentChange(e.target.checked)}
          />
          <span>Xóa vĩnh viễn (bỏ qua Thùng rác, không thể khôi phục)</span>
        </label>
      )}
    </ConfirmDialog>
  );
}

export function PreviewDialog(props: {
  target: DriveFile;
  list: DriveFile[];
  busy: boolean;
  onNavigate: (item: DriveFile) => void;
  onDelete: (item: DriveFile) => void;
  onDownload: (item: DriveFile) => void;
  onClose: () => void;
}) {
  const { target, busy } = props;
  return (
    <Lightbox
      item={target}
      list={props.list}
      keyOf={(f) => f.id}
      nameOf={(f) => f.name}
      titleId="drive-lightbox-title"
      subtitle={(f, i, count) =>
        [
          formatBytes(f.size),
          ...(f.modifiedTime ? [formatDateTime(f.modifiedTime)] : []),
          ...(count > 1 && i >= 0 ? [`Ảnh ${i + 1} / ${count}`] : []),
        ].join(" • ")
      }
      load={(f) => commandApi.getDriveImagePreview(f)}
      loadingText="Đang tải ảnh xem trước..."
      failureText={(e) => `Không tải được ảnh xem trước: ${e}`}
      actions={
        <>
          <button
            type="button"
            className="btn btn-danger btn-sm"
            disabled={busy}
            onClick={() => props.onDelete(target)}
          >
            <Trash2 size={14} aria-hidden="true" />
            Xóa
          </button>
          <button
            type="button"
            className="btn btn-primary btn-sm"
            disabled={busy}
            onClick={() => props.onDownload(target)}
          >
            <Download size={14} aria-hidden="true" />
            Tải xuống
          </button>
        </>
      }
      onNavigate={props.onNavigate}
      onClose={props.onClose}
    />
  );
}

export function ShareHistoryDialog(props: {
  history: readonly ShareHistoryEntry[];
  busy: boolean;
  onCopy: (entry: ShareHistoryEntry) => void;
  onRevoke: (entry: ShareHistoryEntry) => void;
  onClear: () => void;
  onClose: () => void;
}) {
  const { history, busy } = props;
  return (
    <Modal
      className="drive-dialog share-history-dialog"
      labelledBy="drive-history-title"
      onClose={props.onClose}
    >
      <div className="dialog-body">
        <h1 id="drive-history-title" className="dialog-title">
          Lịch sử link đã chia sẻ
        </h1>
        {history.length === 0 ? (
          <p className="dialog-desc">Chưa có link chia sẻ nào được tạo gần đây.</p>
        ) : (
          <div className="move-folder-list share-history-list">
            {history.map((entry) => (
              <div key={entry.fileId} className="share-history-row">
                <div className="share-history-text">
                  <strong className="share-history-name">{entry.name}</strong>
                  <span className="share-history-url">{`${historyRoleLabel(entry.role)} • ${entry.url}`}</span>
                </div>
                <button
                  type="button"
                  className="icon-btn"
                  title="Sao chép link"
                  aria-label={`Sao chép link ${entry.name}`}
                  onClick={() => props.onCopy(entry)}
                >
                  <Copy size={14} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="icon-btn is-danger"
                  title="Thu hồi quyền chia sẻ công khai"
                  aria-label={`Thu hồi quyền chia sẻ công khai ${entry.name}`}
                  disabled={busy}
                  onClick={() => props.onRevoke(entry)}
                >
                  <ShieldOff size={14} aria-hidden="true" />
                </button>
              </div>
            ))}
          </div>
        )}
        <div className="dialog-actions">
          {history.length > 0 && (
            <button type="button" className="btn" onClick={props.onClear}>
              Xóa lịch sử cục bộ
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={props.onClose}>
            Đóng
          </button>
        </div>
      </div>
    </Modal>
  );
}
