// Asked before an account with tasks in the queue is removed: its tasks
// cannot run with another account, so removing it cancels them.
import { ConfirmDialog } from "../components/ConfirmDialog";
import { removeAccountDetail, removeAccountQuestion } from "./removeAccountModel";

export function RemoveAccountDialog(props: {
  email: string;
  count: number;
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <ConfirmDialog
      className="remove-account-dialog"
      titleId="remove-account-title"
      title={removeAccountQuestion(props.email)}
      keepText="Giữ tài khoản"
      confirmText={`Hủy ${props.count} tác vụ và gỡ tài khoản`}
      tone="danger"
      busy={props.busy}
      onConfirm={props.onConfirm}
      onClose={props.onClose}
    >
      <p className="dialog-desc">{removeAccountDetail(props.count)}</p>
    </ConfirmDialog>
  );
}
