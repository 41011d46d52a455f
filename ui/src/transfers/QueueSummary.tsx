// The bandwidth chart with the total progress and time left. It alone reads
// the statistics stream, so a tick renders this card and not the queue.
// Folded, one line keeps the totals and a button brings the chart back.
import { ChevronDown, ChevronUp } from "lucide-react";
import { useMemo } from "react";
import type { TransferTask } from "../api/types";
import { useEventStore } from "../lib/eventStore";
import { formatBytes } from "../lib/format";
import { useClockText } from "../lib/useClockText";
import { statsStore } from "../stores/stats";
import { BandwidthChart } from "./BandwidthChart";
import { leftOutText, timeLeft, timeLeftTexts, totalProgress } from "./progressModel";
import "./queueSummary.css";

const PENDING_NOW: ReadonlySet<string> = new Set(["queued", "hashing", "running"]);

export interface QueueSummaryProps {
  tasks: readonly TransferTask[];
  folded: boolean;
  /** Whether the window is short enough that the overview folds by itself. */
  short: boolean;
  onFold: (folded: boolean) => void;
}

export function QueueSummary({ tasks, folded, short, onFold }: QueueSummaryProps) {
  const { stats, history } = useEventStore(statsStore);
  const progress = useMemo(() => totalProgress(tasks), [tasks]);
  // A tick that changes nothing wakes no one, so the time line follows the
  // page's clock while anything runs or waits: a stalled queue must come to
  // say so without an event. It renders again only when its words change.
  const pending = useMemo(() => tasks.some((t) => PENDING_NOW.has(t.status)), [tasks]);
  const time = useClockText(pending, (now) => timeLeftTexts(timeLeft(tasks, stats, now), now).time);
  const remaining = useMemo(
    () => ({ time, remaining: timeLeftTexts(timeLeft(tasks, stats)).remaining }),
    [tasks, stats, time],
  );
  const leftOut = leftOutText(progress);

  const timeLine = (
    <div className="time-left">
      <span>Tổng thời gian còn lại:</span>{" "}
      <strong className="time-left-value">{remaining.time}</strong>
      {remaining.remaining && <span className="time-left-bytes">{remaining.remaining}</span>}
    </div>
  );

  if (folded)
    return (
      <div className="transfer-summary-strip">
        {progress.count > 0 && (
          // One line: what the count leaves out is its tooltip here.
          <span className="total-progress-strip" title={leftOut ?? undefined}>
            Tiến độ tổng:{" "}
            <strong>
              {progress.done}/{progress.count} tệp
            </strong>{" "}
            ({progress.percent.toFixed(0)}%)
          </span>
        )}
        {timeLine}
        <button type="button" className="btn btn-ghost btn-xs" onClick={() => onFold(false)}>
          <ChevronDown size={14} />
          Hiện biểu đồ
        </button>
      </div>
    );

  return (
    <div className="transfer-chart-card">
      {short && (
        <button
          type="button"
          className="icon-btn chart-fold-btn"
          title="Thu gọn để hàng đợi có thêm chỗ"
          aria-label="Thu gọn biểu đồ"
          onClick={() => onFold(true)}
        >
          <ChevronUp size={15} />
        </button>
      )}
      <BandwidthChart history={history} stats={stats} />
      {progress.count > 0 && (
        <div className="total-progress">
          <div className="total-progress-text">
            <span>
              Tiến độ tổng:{" "}
              <strong>
                {progress.done}/{progress.count} tệp
              </strong>
              {leftOut && <span className="total-progress-left"> {leftOut}</span>}
            </span>
            <span className="total-progress-bytes">
              {formatBytes(progress.moved)} / {formatBytes(progress.total)} (
              {progress.percent.toFixed(0)}%)
            </span>
          </div>
          <div className="total-progress-bar">
            <div
              className="total-progress-fill"
              style={{ width: `${progress.percent.toFixed(1)}%` }}
            />
          </div>
        </div>
      )}
      {timeLine}
    </div>
  );
}
