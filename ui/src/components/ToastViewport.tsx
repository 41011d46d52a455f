import { AlertCircle, CheckCircle2, Info, X } from "lucide-react";
import { useEffect, useState } from "react";
import { dismissToast, subscribeToasts, type Toast } from "../lib/toast";
import "./toasts.css";

export function ToastViewport() {
  const [items, setItems] = useState<readonly Toast[]>([]);
  useEffect(() => subscribeToasts(setItems), []);
  if (items.length === 0) return null;
  return (
    <div className="toast-viewport" role="status" aria-live="polite">
      {items.map((t) => (
        <div key={t.id} className={`toast-item is-${t.kind}`}>
          <span className="toast-icon">
            {t.kind === "success" ? (
              <CheckCircle2 size={18} />
            ) : t.kind === "error" ? (
              <AlertCircle size={18} />
            ) : (
              <Info size={18} />
            )}
          </span>
          <span className="toast-message">{t.message}</span>
          {t.action && (
            <button
              type="button"
              className="btn btn-ghost btn-xs toast-action"
              onClick={() => {
                dismissToast(t.id);
                t.action?.run();
              }}
            >
              {t.action.label}
            </button>
          )}
          <button
            type="button"
            className="toast-close"
            aria-label="Đóng thông báo"
            onClick={() => dismissToast(t.id)}
          >
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
