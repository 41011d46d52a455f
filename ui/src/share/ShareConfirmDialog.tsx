// Asked once before anything becomes public: a share link lets anyone who
// has it open the file, so the person says yes first.
import { Share2 } from "lucide-react";
import { Modal } from "../components/Modal";
import { roleLabel, type ShareRole } from "./shareModel";

export function shareQuestion(names: readonly string[]): string {
  return names.length === 1
    ? `Chia sẻ công khai "${names[0]}"?`
    : `Chia sẻ công khai ${names.length} mục?`;
}

export function ShareConfirmDialog(props: {
  names: readonly string[];
  role: ShareRole;
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const anyone =
    props.role === "writer"
      ? "Bất kỳ ai có link đều xem và chỉnh sửa được"
      : "Bất kỳ ai có link đều xem được";
  return (
    <Modal
      className="drive-dialog share-confirm-dialog"
      labelledBy="drive-share-title"
      busy={props.busy}
      onClose={props.onClose}
    >
      <div className="dialog-body">
        <h1 id="drive-share-title" className="dialog-title">
          {shareQuestion(props.names)}
        </h1>
        <p className="dialog-desc">
          {anyone} {props.names.length === 1 ? "tệp này" : "các mục này"}, không cần đăng nhập. Link
          được sao chép vào bộ nhớ tạm; có thể thu hồi sau trong "Lịch sử chia sẻ".
        </p>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={props.busy} onClick={props.onClose}>
            Hủy
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={props.busy}
            onClick={props.onConfirm}
          >
            <Share2 size={14} aria-hidden="true" />
            Tạo link công khai ({roleLabel(props.role)})
          </button>
        </div>
      </div>
    </Modal>
  );
}
