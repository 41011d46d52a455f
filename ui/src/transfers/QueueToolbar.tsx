// The queue's status tabs with their counts, the bulk actions, and how many
// rows the filters leave.
import { Eraser, Loader2, Pause, Play, RotateCcw, X } from "lucide-react";
import type { ReactNode } from "react";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import {
  type BulkAction,
  BULK_ORDER,
  bulkDisabled,
  bulkLabel,
  type Counters,
  type FilterTab,
} from "./transfersModel";
import "./queueToolbar.css";

const FILTER_TABS: readonly { id: FilterTab; label: string }[] = [
  { id: "all", label: "Tất cả" },
  { id: "active", label: "Đang xử lý" },
  { id: "completed", label: "Hoàn tất" },
  { id: "failed", label: "Lỗi / Hủy" },
];

const BULK_ICONS: Record<BulkAction, ReactNode> = {
  retry_failed: <RotateCcw size={15} />,
  resume_interrupted: <Play size={15} />,
  pause_all: <Pause size={15} />,
  resume_all: <Play size={15} />,
  cancel_all: <X size={15} />,
  clear_finished: <Eraser size={15} />,
};

export interface QueueToolbarProps {
  tab: FilterTab;
  onTab: (tab: FilterTab) => void;
  counters: Counters;
  bulkRunning: BulkAction | null;
  onBulk: (action: BulkAction) => void;
  shownCount: number;
  totalCount: number;
}

export function QueueToolbar(props: QueueToolbarProps) {
  const { tab, onTab, counters, bulkRunning, onBulk } = props;
  const readOnly = useReadOnlyToken();
  return (
    <div className="transfer-toolbar">
      <div className="filter-tabs" role="tablist" aria-label="Bộ lọc hàng đợi">
        {FILTER_TABS.map((f) => (
          <button
            key={f.id}
            type="button"
            role="tab"
            aria-selected={tab === f.id}
            className={tab === f.id ? "filter-tab active" : "filter-tab"}
            onClick={() => onTab(f.id)}
          >
            {f.label}
            <span className="filter-count">{counters[f.id]}</span>
          </button>
        ))}
      </div>
      <div className="bulk-actions">
        {BULK_ORDER.map((action) => {
          if (action === "retry_failed" && counters.onlyFailed === 0) return null;
          // Shown only while the last stop left tasks held.
          if (action === "resume_interrupted" && counters.interrupted === 0) return null;
          const running = bulkRunning === action;
          const label = bulkLabel(action, running, counters.onlyFailed);
          const cls =
            action === "retry_failed" || action === "resume_interrupted"
              ? "btn btn-sm btn-primary"
              : action === "cancel_all"
                ? "btn btn-sm bulk-cancel-all"
                : "btn btn-sm";
          const gate = commandGate(
            readOnly,
            action,
            undefined,
            bulkDisabled(action, counters, bulkRunning),
          );
          return (
            <button
              key={action}
              type="button"
              className={cls}
              title={gate.title}
              disabled={gate.disabled}
              onClick={() => onBulk(action)}
            >
              {running ? <Loader2 size={15} className="spin" /> : BULK_ICONS[action]}
              <span className="bulk-label">{label}</span>
            </button>
          );
        })}
        <span className="filter-shown">
          Hiển thị {props.shownCount} / {props.totalCount} tác vụ
        </span>
      </div>
    </div>
  );
}
