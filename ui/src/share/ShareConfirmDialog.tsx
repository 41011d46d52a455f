// Asked once before anything becomes public: a share link lets anyone who
// has it open the file, so the person says yes first.
import { Share2 } from "lucide-react";
import { ConfirmDialog } from "../components/ConfirmDialog";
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
    <ConfirmDialog
      className="drive-dialog share-confirm-dialog"
      titleId="drive-share-title"
      title={shareQuestion(props.names)}
      confirmText={`Tạo link công khai (${roleLabel(props.role)})`}
      confirmIcon={<Share2 size={14} aria-hidden="true" />}
      tone="primary"
      busy={props.busy}
      onConfirm={props.onConfirm}
      onClose={props.onClose}
    >
      <p className="dialog-desc">
        {anyone} {props.names.length === 1 ? "tệp này" : "các mục này"}, không cần đăng nhập. Link
        được sao chép vào bộ nhớ tạm; có thể thu hồi sau trong "Lịch sử chia sẻ".
      </p>
    </ConfirmDialog>
  );
}
