import { AlertCircle, Archive, CheckCircle2, X } from "lucide-react";
import { commandApi } from "../api/commandApi";
import type { ZipProgress } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { useEventStore } from "../lib/eventStore";
import { closeZipJob, zipStore } from "../stores/zipJobs";
import { zipProgressText, zipView } from "./transfersModel";
import "./transfers.css";
import "./zipJobCard.css";

export interface ZipJobCardProps {
  job: ZipProgress;
  onClose: (jobId: string) => void;
}

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function ZipJobCard({ job, onClose }: ZipJobCardProps) {
  const { percent, badge } = zipView(job);
  const compressing = job.status === "compressing";
  const currentFile = text(job.currentFile);
  const error = text(job.error);
  const skipped = Array.isArray(job.skippedFiles)
    ? job.skippedFiles.filter((v): v is string => typeof v === "string")
    : [];
  const icon =
    job.status === "completed" ? (
      <CheckCircle2 size={18} className="zip-icon is-success" />
    ) : job.status === "failed" ? (
      <AlertCircle size={18} className="zip-icon is-danger" />
    ) : (
      <Archive size={18} className="zip-icon is-accent" />
    );
  return (
    <div className={`zip-progress-card is-${String(job.status)}`} data-job-id={job.jobId}>
      <div className="zip-title-row">
        {icon}
        <span className="zip-name">{String(job.archiveName ?? "")}</span>
        <span className="zip-badge">{badge}</span>
        {compressing ? (
          <button
            type="button"
            className="btn btn-xs btn-danger"
            onClick={() => {
              // The card changes when the next progress event arrives.
              commandApi.cancelZipJob(job.jobId).catch(() => undefined);
            }}
          >
            Hủy nén
          </button>
        ) : (
          <button
            type="button"
            className="icon-btn zip-close"
            aria-label="Đóng thông báo nén ZIP"
            onClick={() => onClose(job.jobId)}
          >
            <X size={15} />
          </button>
        )}
      </div>
      {compressing && <div className="zip-detail">{zipProgressText(job, percent)}</div>}
      {compressing && currentFile && (
        <div className="zip-current" title={currentFile}>
          Đang xử lý: {currentFile}
        </div>
      )}
      {job.status === "failed" && error && (
        <div className="zip-error">
          <ErrorMessage error={error} />
        </div>
      )}
      {!compressing && skipped.length > 0 && (
        <div className="zip-skipped" title={skipped.join("\n")}>
          Bỏ qua {skipped.length} tệp đã mất hoặc không đọc được: {skipped.join(", ")}
        </div>
      )}
      {job.status !== "failed" && job.status !== "cancelled" && (
        <div className="zip-bar">
          <div
            className={job.status === "completed" ? "zip-bar-fill is-done" : "zip-bar-fill"}
            style={{ width: `${percent.toFixed(1)}%` }}
          />
        </div>
      )}
    </div>
  );
}

/** The cards of the ZIP jobs the program reports, above the queue. */
export function ZipJobCards() {
  const jobs = useEventStore(zipStore);
  if (jobs.size === 0) return null;
  return (
    <div className="zip-progress-stack" aria-live="polite">
      {Array.from(jobs.values()).map((job) => (
        <ZipJobCard key={job.jobId} job={job} onClose={closeZipJob} />
      ))}
    </div>
  );
}
