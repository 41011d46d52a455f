import {
  ArrowDown,
  ArrowUp,
  Check,
  Clock,
  FolderOpen,
  Info,
  Loader2,
  Pause,
  Play,
  RotateCcw,
  Share2,
  Trash2,
  X,
} from "lucide-react";
import { memo, type ReactNode } from "react";
import type { TransferTask } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import { hasWindowFacilities } from "../ipc/shell";
import { formatEta, formatSpeed, splitExtension, statusLabels } from "../lib/format";
import { useClockText } from "../lib/useClockText";
import { isWaiting, taskWaitText, waitChipLabel } from "./waitModel";
import "./limits.css";
import {
  AWAITING_DRIVE_LABEL,
  AWAITING_DRIVE_TEXT,
  awaitsDrive,
  HELD_BY_RESTART_LABEL,
  heldByRestart,
  isDone,
  type RowButton,
  rowButtons,
  rowPercent,
  rowSizeText,
  rowTags,
  segmentPercent,
} from "./transfersModel";
import { isMoving, lastMovedMs, stallShortText, stallText } from "./progressModel";
import "./transferRow.css";

// Built once: a row that renders again reuses them instead of new SVG trees.
const ICONS = {
  up: <ArrowUp size={15} />,
  down: <ArrowDown size={15} />,
  check: <Check size={12} />,
  clock: <Clock size={12} />,
  pause: <Pause size={15} />,
  retry: <RotateCcw size={15} />,
  resume: <Play size={15} />,
  share: <Share2 size={15} />,
  sharing: <Loader2 size={15} className="spin" />,
  reveal: <FolderOpen size={15} />,
  cancel: <X size={15} />,
  remove: <Trash2 size={15} />,
} as const;

/**
 * The chip of a running task that has moved nothing new for STALL_AFTER_MS:
 * Drive holds it. Before that it is "Đang truyền" without a speed, as a new
 * upload is before its first measure.
 */
export const HELD_BY_DRIVE_LABEL = "Chờ Drive";

// The command each row button calls, for what a read-only token may press.
const ROW_COMMANDS: Record<RowButton, string> = {
  pause: "pause_transfer",
  resume: "resume_transfer",
  share: "create_drive_share_links",
  reveal: "reveal_in_folder",
  cancel: "cancel_transfer",
  remove: "remove_transfer",
};

export interface TransferRowProps {
  task: TransferTask;
  sharing: boolean;
  // Whether the row names its task's account (more than one is signed in).
  showAccount?: boolean;
  // The time the wait lines count down from (ms since 1970); without it the
  // row keeps its own clock while it waits.
  nowMs?: number;
  onAction: (button: RowButton, task: TransferTask) => void;
}

/** Renders again only when its task object, its share state, its clock or the handler changed. */
export const TransferRow = memo(function TransferRow({
  task,
  sharing,
  showAccount = false,
  nowMs,
  onAction,
}: TransferRowProps) {
  const done = isDone(task.status);
  const waiting = isWaiting(task);
  // The page's one clock, for the texts that count: a row renders again when
  // its words change, not at every tick. A running task needs it too: one
  // that stops moving says so after a while.
  const running = task.status === "running";
  const clocked =
    nowMs === undefined && ((task.retryAtMs !== null && !!task.waitReason) || running);
  const since = running ? lastMovedMs(task) : task.retryAtMs;
  const at = (now: number) => nowMs ?? now;
  const waitText = useClockText(clocked, (now) => taskWaitText(task, at(now)), since);
  const stalled = useClockText(clocked, (now) => stallText(task, at(now)), since);
  const stalledShort = useClockText(
    clocked && stalled !== null,
    (now) => stallShortText(task, at(now)),
    since,
  );
  const moving = isMoving(task);
  const failed = task.status === "failed";
  const percent = rowPercent(task);
  const confirming = awaitsDrive(task);
  const { stem, ext } = splitExtension(task.fileName);
  const badgeClass = ["dir-badge", task.direction, done ? "is-done" : "", failed ? "is-failed" : ""]
    .filter(Boolean)
    .join(" ");
  const segments = task.direction === "download" && task.segments.length > 1 ? task.segments : null;
  const readOnly = useReadOnlyToken();

  const button = (kind: RowButton) => {
    switch (kind) {
      case "pause":
        return iconButton(kind, "Tạm dừng", ICONS.pause);
      case "resume":
        if (waiting) return iconButton(kind, "Thử ngay", ICONS.retry);
        return failed
          ? iconButton(kind, "Thử lại", ICONS.retry)
          : iconButton(kind, "Tiếp tục", ICONS.resume);
      case "share": {
        const gate = commandGate(
          readOnly,
          "create_drive_share_links",
          "Tạo và sao chép link chia sẻ công khai",
          sharing,
        );
        return (
          <button
            key={kind}
            type="button"
            className="icon-btn"
            title={gate.title}
            aria-label="Chia sẻ link"
            disabled={gate.disabled}
            onClick={() => onAction(kind, task)}
          >
            {sharing ? ICONS.sharing : ICONS.share}
          </button>
        );
      }
      case "reveal":
        // The file is on the server: a browser has no folder to show it in.
        return hasWindowFacilities() ? iconButton(kind, "Mở vị trí tệp", ICONS.reveal) : null;
      case "cancel":
        return iconButton(kind, "Hủy", ICONS.cancel, "is-danger");
      default:
        return iconButton(kind, "Xóa khỏi danh sách", ICONS.remove);
    }
  };
  const iconButton = (kind: RowButton, label: string, icon: ReactNode, extra = "") => {
    const gate = commandGate(readOnly, ROW_COMMANDS[kind], label);
    return (
      <button
        key={kind}
        type="button"
        className={extra ? `icon-btn ${extra}` : "icon-btn"}
        title={gate.title}
        aria-label={label}
        disabled={gate.disabled}
        onClick={() => onAction(kind, task)}
      >
        {icon}
      </button>
    );
  };

  return (
    <div
      className={`transfer-row is-${task.status}${waiting ? " is-waiting" : ""}`}
      data-task-id={task.id}
    >
      <div className="transfer-row-main">
        <div className="transfer-row-left">
          <span className={badgeClass} title={task.direction === "upload" ? "Tải lên" : "Tải về"}>
            {task.direction === "upload" ? ICONS.up : ICONS.down}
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
            {task.status === "completed" && ICONS.check}
            {waiting && ICONS.clock}
            {waiting
              ? waitChipLabel(task)
              : confirming
                ? AWAITING_DRIVE_LABEL
                : heldByRestart(task)
                  ? HELD_BY_RESTART_LABEL
                  : running && task.waitReason
                    ? waitChipLabel(task)
                    : stalled !== null
                      ? HELD_BY_DRIVE_LABEL
                      : (statusLabels[task.status] ?? task.status)}
          </span>
          {/* How it travels (protocol, chunk or streams) is for the curious: a tooltip, not chips. */}
          <span className="transfer-size" title={rowTags(task).join(" • ")}>
            {rowSizeText(task)}
          </span>
          {confirming && <span className="transfer-speed">{AWAITING_DRIVE_TEXT}</span>}
          {stalled && (
            // In the speed's place, so that a stalled row keeps its height.
            <span className="transfer-speed is-stalled" role="status" title={stalled}>
              <span aria-hidden="true">{stalledShort}</span>
              <span className="sr-only">{stalled}</span>
            </span>
          )}
          {moving && !confirming && !stalled && (
            <span className="transfer-speed">
              {formatSpeed(task.speedBps)} • {formatEta(task.etaSeconds)}
            </span>
          )}
          {showAccount && task.account && (
            <span className="transfer-tag transfer-account" title="Tài khoản Google của tác vụ">
              {task.account}
            </span>
          )}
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
        <div className="segment-map" title={`Phân mảnh đa luồng: ${segments.length} phần`}>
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
      {task.note && (
        <div className="transfer-note" role="note">
          <Info size={13} />
          <span>{task.note}</span>
        </div>
      )}
      {task.errorMessage && (
        <div className="error-banner transfer-row-error" role="alert">
          <ErrorMessage error={task.errorMessage} />
        </div>
      )}
    </div>
  );
});
