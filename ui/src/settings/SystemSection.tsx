// "Hệ thống & Cập nhật": the application's behaviour, software updates and
// the Google OAuth client.
import { KeyRound, RefreshCw, SlidersVertical } from "lucide-react";
import type { AuthStatus } from "../api/types";
import { hasWindowFacilities } from "../ipc/shell";
import { releaseNoteBullets } from "../updater/releaseNotes";
import type { Updater } from "../updater/useUpdater";
import { Card, SwitchRow } from "./SettingsParts";
import { SYSTEM_SWITCHES, updateStatusText } from "./settingsModel";
import type { SettingsDraft } from "./useSettingsDraft";

export function SystemSection(props: {
  form: SettingsDraft;
  auth: AuthStatus;
  updater: Updater;
  onOpenSetup: () => void;
}) {
  const { form, auth, updater } = props;
  const updateAvailable = updater.status === "available";
  const showNotes =
    (updater.status === "available" ||
      updater.status === "downloading" ||
      updater.status === "installing") &&
    !!updater.availableVersion;
  const builtin = auth.hasBuiltinOauth && !auth.usingCustomOauth;
  return (
    <div className="settings-grid">
      <Card title="Hành vi ứng dụng" icon={<SlidersVertical size={17} />}>
        {SYSTEM_SWITCHES.filter(
          // A browser has no tray to keep the page in, and the service
          // behind it goes on with interrupted tasks by itself.
          (spec) =>
            (spec.field !== "minimizeToTray" && spec.field !== "resumeOnStart") ||
            hasWindowFacilities(),
        ).map((spec) => (
          <SwitchRow key={spec.field} spec={spec} draft={form.draft} set={form.set} />
        ))}
      </Card>
      <Card title="Cập nhật phần mềm & Google OAuth" icon={<RefreshCw size={17} />}>
        {/* Updates are the server's owner's business, done on the server itself. */}
        {hasWindowFacilities() && (
          <div className="update-row">
            <div className="update-row-text">
              <span className="switch-title">Cập nhật phần mềm (v{updater.currentVersion})</span>
              <span className="switch-desc update-status">
                {updateStatusText(
                  updater.status,
                  updater.availableVersion,
                  updater.progressPct,
                  updater.error,
                  updater.origin,
                )}
              </span>
            </div>
            <div className="update-row-actions">
              <button
                type="button"
                className="btn btn-ghost btn-sm"
                disabled={
                  updater.status === "checking" ||
                  updater.status === "downloading" ||
                  updater.status === "installing"
                }
                onClick={() => void updater.checkForUpdates(true)}
              >
                <RefreshCw size={14} />
                Kiểm tra cập nhật
              </button>
              {updateAvailable && (
                <>
                  <button
                    type="button"
                    className="btn btn-ghost btn-sm"
                    onClick={updater.openModal}
                  >
                    Xem chi tiết
                  </button>
                  <button
                    type="button"
                    className="btn btn-primary btn-sm"
                    onClick={() => void updater.installUpdate()}
                  >
                    Cập nhật ngay
                  </button>
                </>
              )}
            </div>
            {showNotes && (
              <ul className="update-notes">
                {releaseNoteBullets(updater.releaseNotes).map((b, i) => (
                  <li key={i}>{b}</li>
                ))}
              </ul>
            )}
          </div>
        )}
        <div className="update-row oauth-row">
          <div className="update-row-text">
            <span className="switch-title">Kết nối Google OAuth</span>
            <span className="switch-desc">
              {builtin
                ? "Đang dùng Google OAuth Client tích hợp sẵn của Tessavon."
                : "Quản lý Google OAuth Client ID / Secret tùy chỉnh."}
            </span>
          </div>
          <button type="button" className="btn btn-ghost btn-sm" onClick={props.onOpenSetup}>
            <KeyRound size={14} />
            {builtin ? "Google OAuth (Tích hợp)" : "Cấu hình OAuth"}
          </button>
        </div>
      </Card>
    </div>
  );
}
