import { useRef } from "react";
import { closeDialogOf, Modal } from "../components/Modal";

export interface CancelAllDialogProps {
  open: boolean;
  count: number;
  busy: boolean;
  onClose: () => void;
  onConfirm: () => void;
}

export function CancelAllDialog({ open, count, busy, onClose, onConfirm }: CancelAllDialogProps) {
  const keepRef = useRef<HTMLButtonElement>(null);
  return (
    <Modal
      className="cancel-all-dialog"
      labelledBy="cancel-all-title"
      open={open}
      initialFocus={() => keepRef.current}
      onClose={onClose}
    >
      <div className="dialog-body">
        <div className="dialog-header">
          <h2 id="cancel-all-title">Hủy tất cả tác vụ đang truyền tải?</h2>
        </div>
        <p className="dialog-desc">
          Thao tác này sẽ hủy toàn bộ <strong>{count}</strong> tác vụ đang chạy, đang chờ, tạm dừng
          hoặc lỗi (và xóa các tệp tải dở <code>.tessavon.part</code>). Các tệp đã hoàn tất sẽ được
          giữ nguyên.
        </p>
        <div className="dialog-actions">
          <button
            ref={keepRef}
            type="button"
            className="btn"
            onClick={(e) => closeDialogOf(e.currentTarget)}
          >
            Không, giữ lại
          </button>
          <button
            type="button"
            className="btn btn-danger"
            disabled={busy}
            onClick={(e) => {
              closeDialogOf(e.currentTarget);
              onConfirm();
            }}
          >
            Hủy tất cả
          </button>
        </div>
      </div>
    </Modal>
  );
}
