import {
  ArrowDown,
  ArrowUp,
  Check,
  Clock,
  FolderOpen,
  Loader2,
  Pause,
  Play,
  RotateCcw,
  Share2,
  Trash2,
  X,
} from "lucide-react";
import type { TransferTask } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { formatEta, formatSpeed, splitExtension, statusLabels } from "../lib/format";
import { useNow } from "../lib/useNow";
import { isWaiting, taskWaitText } from "./waitModel";
import "./limits.css";
import {
  AWAITING_DRIVE_LABEL,
  AWAITING_DRIVE_TEXT,
  awaitsDrive,
  isDone,
  type RowButton,
  rowButtons,
  rowPercent,
  rowSizeText,
  rowTags,
  segmentPercent,
} from "./transfersModel";

export interface TransferRowProps {
  task: TransferTask;
  sharing: boolean;
  // The time the wait lines count down from (ms since 1970); without it the
  // row keeps its own clock while it waits.
  nowMs?: number;
  onAction: (button: RowButton, task: TransferTask) => void;
}

export function TransferRow({ task, sharing, nowMs, onAction }: TransferRowProps) {
  const done = isDone(task.status);
  const waiting = isWaiting(task);
  const ticking = useNow(
    nowMs === undefined && task.retryAtMs !== null && !!task.waitReason,
    1000,
    task.retryAtMs,
  );
  const waitText = taskWaitText(task, nowMs ?? ticking);
  const failed = task.status === "failed";
  const percent = rowPercent(task);
  const confirming = awaitsDrive(task);
  const { stem, ext } = splitExtension(task.fileName);
  const badgeClass = ["dir-badge", task.direction, done ? "is-done" : "", failed ? "is-failed" : ""]
    .filter(Boolean)
    .join(" ");
  const segments = task.direction === "download" && task.segments.length > 1 ? task.segments : null;

  const button = (kind: RowButton) => {
    switch (kind) {
      case "pause":
        return iconButton(kind, "Tạm dừng", <Pause size={15} />);
      case "resume":
        if (waiting) return iconButton(kind, "Thử ngay", <RotateCcw size={15} />);
        return failed
          ? iconButton(kind, "Thử lại", <RotateCcw size={15} />)
          : iconButton(kind, "Tiếp tục", <Play size={15} />);
      case "share":
        return (
          <button
            key={kind}
            type="button"
            className="icon-btn"
            title="Tạo & copy link chia sẻ công khai"
            aria-label="Chia sẻ link"
            disabled={sharing}
            onClick={() => onAction(kind, task)}
          >
            {sharing ? <Loader2 size={15} className="spin" /> : <Share2 size={15} />}
          </button>
        );
      case "reveal":
        return iconButton(kind, "Mở vị trí tệp", <FolderOpen size={15} />);
      case "cancel":
        return iconButton(kind, "Hủy", <X size={15} />, "is-danger");
      default:
        return iconButton(kind, "Xóa khỏi danh sách", <Trash2 size={15} />);
    }
  };
  const iconButton = (kind: RowButton, label: string, icon: React.ReactNode, extra = "") => (
    <button
      key={kind}
      type="button"
      className={extra ? `icon-btn ${extra}` : "icon-btn"}
      title={label}
      aria-label={label}
      onClick={() => onAction(kind, task)}
    >
      {icon}
    </button>
  );

  return (
    <div
      className={`transfer-row is-${task.status}${waiting ? " is-waiting" : ""}`}
      data-task-id={task.id}
    >
      <div className="transfer-row-main">
        <div className="transfer-row-left">
          <span className={badgeClass} title={task.direction === "upload" ? "Upload" : "Download"}>
            {task.direction === "upload" ? <ArrowUp size={15} /> : <ArrowDown size={15} />}
          </span>
          <div className="transfer-name-block">
            <div className="transfer-name" title={task.fileName}>
              <span className="name-stem">{stem}</span>
              {ext && <span className="name-ext">{ext}</span>}
            </div>
            <div className="transfer-path" title={task.localPath}>
              {task.localPath}
            </div>
          </div>
        </div>
        <div className="transfer-row-right">
          <span className={`status-chip ${task.status}${waiting ? " waiting" : ""}`}>
            {task.status === "completed" && <Check size={12} />}
            {waiting && <Clock size={12} />}
            {waiting
              ? "Chờ Google"
              : confirming
                ? AWAITING_DRIVE_LABEL
                : (statusLabels[task.status] ?? task.status)}
          </span>
          <span className="transfer-size">{rowSizeText(task)}</span>
          {confirming && <span className="transfer-speed">{AWAITING_DRIVE_TEXT}</span>}
          {task.status === "running" && !confirming && (
            <span className="transfer-speed">
              {formatSpeed(task.speedBps)} • {formatEta(task.etaSeconds)}
            </span>
          )}
          {rowTags(task).map((tag, i) => (
            <span key={`${i}-${tag}`} className="transfer-tag">
              {tag}
            </span>
          ))}
          <div className="transfer-actions">{rowButtons(task).map(button)}</div>
        </div>
      </div>
      {!done && (
        <div className="transfer-progress">
          <div
            className={["progress-fill", task.direction, failed ? "failed" : ""]
              .filter(Boolean)
              .join(" ")}
            style={{ width: `${percent.toFixed(1)}%` }}
          />
        </div>
      )}
      {!done && segments && (
        <div className="segment-map" title={`Phân mảnh đa luồng: ${segments.length} chunks`}>
          {segments.map((seg, i) => (
            <span key={`${seg.index}-${i}`} className="segment-cell">
              <span className="segment-fill" style={{ width: `${segmentPercent(seg)}%` }} />
            </span>
          ))}
        </div>
      )}
      {waitText && (
        <div className="transfer-wait" role="status">
          <Clock size={13} />
          <span>{waitText}</span>
        </div>
      )}
      {task.errorMessage && (
        <div className="error-banner transfer-row-error" role="alert">
          <ErrorMessage error={task.errorMessage} />
        </div>
      )}
    </div>
  );
}
