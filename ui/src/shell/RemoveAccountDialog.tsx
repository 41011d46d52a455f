// Asked before an account with tasks in the queue is removed: its tasks
// cannot run with another account, so removing it cancels them.
import { Modal } from "../components/Modal";
import { removeAccountDetail, removeAccountQuestion } from "./removeAccountModel";

export function RemoveAccountDialog(props: {
  email: string;
  count: number;
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal
      className="remove-account-dialog"
      labelledBy="remove-account-title"
      busy={props.busy}
      onClose={props.onClose}
    >
      <div className="dialog-body">
        <h1 id="remove-account-title" className="dialog-title">
          {removeAccountQuestion(props.email)}
        </h1>
        <p className="dialog-desc">{removeAccountDetail(props.count)}</p>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={props.busy} onClick={props.onClose}>
            Giữ tài khoản
          </button>
          <button
            type="button"
            className="btn btn-danger"
            disabled={props.busy}
            onClick={props.onConfirm}
          >
            Hủy {props.count} tác vụ và gỡ tài khoản
          </button>
        </div>
      </div>
    </Modal>
  );
}
