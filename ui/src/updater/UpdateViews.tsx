import { ArrowRight, CheckCircle2, RefreshCw, Sparkles, X } from "lucide-react";
import { ErrorMessage } from "../components/ErrorMessage";
import { Modal } from "../components/Modal";
import { formatReleaseDate, releaseNoteBullets } from "./releaseNotes";
import type { Updater } from "./useUpdater";
import "./updater.css";

const isBusy = (u: Updater) => u.status === "downloading" || u.status === "installing";
const isAnnounced = (u: Updater) =>
  (u.status === "available" || u.status === "downloading" || u.status === "installing") &&
  !!u.availableVersion;

export function UpdatePill({ updater }: { updater: Updater }) {
  if (!isAnnounced(updater)) return null;
  const text =
    updater.status === "downloading"
      ? `Đang tải ${updater.progressPct}%`
      : updater.status === "installing"
        ? "Đang cài đặt..."
        : `Bản mới v${updater.availableVersion}`;
  return (
    <button
      type="button"
      className="topbar-update-pill"
      title="Xem tính năng mới & cập nhật Tessavon"
      onClick={updater.openModal}
    >
      <span className="update-dot" aria-hidden="true" />
      <Sparkles size={14} />
      <span>{text}</span>
    </button>
  );
}

export function UpdateBanner({ updater }: { updater: Updater }) {
  if (!isAnnounced(updater) || updater.modalOpen || updater.dismissed) return null;
  const bullets = releaseNoteBullets(updater.releaseNotes);
  return (
    <section className="update-banner" aria-live="polite">
      <div className="update-banner-text">
        <strong>Có phiên bản Tessavon mới: v{updater.availableVersion}</strong>
        <span>
          {updater.status === "downloading"
            ? `Đang tải bản cập nhật... ${updater.progressPct}%`
            : updater.status === "installing"
              ? "Đang cài đặt bản cập nhật và khởi động lại..."
              : bullets.slice(0, 2).join(" • ")}
        </span>
        {isBusy(updater) && (
          <progress className="update-progress" max={100} value={updater.progressPct} />
        )}
      </div>
      {updater.status === "available" && (
        <div className="update-banner-actions">
          <button type="button" className="btn btn-ghost btn-sm" onClick={updater.openModal}>
            Xem chi tiết
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={updater.dismissBanner}>
            Để sau
          </button>
          <button
            type="button"
            className="btn btn-primary btn-sm"
            onClick={() => void updater.installUpdate()}
          >
            <RefreshCw size={14} />
            Cập nhật & Khởi động lại
          </button>
        </div>
      )}
    </section>
  );
}

export function UpdateDialog({ updater }: { updater: Updater }) {
  const busy = isBusy(updater);
  const wantOpen = updater.modalOpen && !!updater.availableVersion;
  const bullets = releaseNoteBullets(updater.releaseNotes);
  const date = formatReleaseDate(updater.releaseDate);
  const primaryLabel =
    updater.status === "downloading"
      ? `Đang tải (${updater.progressPct}%)`
      : updater.status === "installing"
        ? "Đang cài đặt..."
        : updater.status === "error"
          ? "Thử cập nhật lại"
          : "Cập nhật & Khởi động lại";
  return (
    <Modal
      className="update-dialog"
      labelledBy="update-dialog-title"
      open={wantOpen}
      busy={busy}
      onClose={updater.closeModal}
    >
      <div className="dialog-body">
        <div className="update-hero">
          <Sparkles size={28} className="update-hero-icon" />
          <div className="update-hero-text">
            <h2 id="update-dialog-title">Có bản cập nhật Tessavon mới</h2>
            <div className="update-versions">
              <span className="update-ver-old">v{updater.currentVersion}</span>
              <ArrowRight size={14} aria-hidden="true" />
              <span className="update-ver-new">v{updater.availableVersion ?? "—"}</span>
              {date && <span className="update-ver-date">• {date}</span>}
            </div>
          </div>
          {!busy && (
            <button
              type="button"
              className="icon-btn"
              aria-label="Đóng thông báo cập nhật"
              onClick={updater.closeModal}
            >
              <X size={16} />
            </button>
          )}
        </div>
        <section className="update-changelog">
          <h3>Tính năng & cải tiến mới</h3>
          <ul>
            {bullets.map((b, i) => (
              <li key={i}>
                <CheckCircle2 size={15} aria-hidden="true" />
                <span>{b}</span>
              </li>
            ))}
          </ul>
        </section>
        {busy && (
          <div className="update-download" aria-live="polite">
            <div className="update-download-row">
              <span>
                {updater.status === "downloading"
                  ? "Đang tải gói cập nhật..."
                  : "Đang cài đặt và chuẩn bị khởi động lại..."}
              </span>
              <span>{updater.progressPct}%</span>
            </div>
            <progress className="update-progress" max={100} value={updater.progressPct} />
          </div>
        )}
        {updater.status === "error" && updater.error && (
          <div className="error-banner" role="alert">
            <ErrorMessage error={updater.error} />
          </div>
        )}
        <div className="dialog-actions">
          {!busy && (
            <button type="button" className="btn btn-ghost" onClick={updater.closeModal}>
              Để sau
            </button>
          )}
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy}
            onClick={() => void updater.installUpdate()}
          >
            <RefreshCw size={15} />
            {primaryLabel}
          </button>
        </div>
      </div>
    </Modal>
  );
}
