import { useRef } from "react";
import { useModal } from "../lib/useModal";

export interface CancelAllDialogProps {
  open: boolean;
  count: number;
  busy: boolean;
  onClose: () => void;
  onConfirm: () => void;
}

export function CancelAllDialog({ open, count, busy, onClose, onConfirm }: CancelAllDialogProps) {
  const keepRef = useRef<HTMLButtonElement>(null);
  const ref = useModal(open, onClose, () => keepRef.current);

  return (
    <dialog
      ref={ref}
      className="cancel-all-dialog"
      aria-labelledby="cancel-all-title"
      {...{ closedby: "any" }}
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
          <button ref={keepRef} type="button" className="btn" onClick={() => ref.current?.close()}>
            Không, giữ lại
          </button>
          <button
            type="button"
            className="btn btn-danger"
            disabled={busy}
            onClick={() => {
              ref.current?.close();
              onConfirm();
            }}
          >
            Hủy tất cả
          </button>
        </div>
      </div>
    </dialog>
  );
}
