import {
  Activity,
  Check,
  ChevronDown,
  Cloud,
  HardDrive,
  Settings,
  Share2,
  X,
  Zap,
} from "lucide-react";
import { useEventStore } from "../lib/eventStore";
import { activeCountOf } from "../stores/streamModel";
import { statsStore } from "../stores/stats";
import { transferStore } from "../stores/transfers";
import { zipStore } from "../stores/zipJobs";
import { useState } from "react";
import type { AuthStatus } from "../api/types";
import {
  brandSubtitle,
  brandTitle,
  type BrandConfig,
  type TabId,
  TAB_IDS,
  tabNav,
} from "../appearance/brand";
import { GoogleSignInButton } from "../components/GoogleSignInButton";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import { browserSignOut } from "../ipc/httpTransport";
import { hasWindowFacilities } from "../ipc/shell";
import { formatBytes, formatSpeed } from "../lib/format";
import { BreakableEmail } from "./BreakableEmail";
import { DriveLimitsCard } from "./DriveLimitsCard";
import { EngineLinkNote } from "./EngineLinkNote";
import { ServerSignOut } from "./ServerSignOut";
import { SidebarPhotoCard } from "./SidebarPhotoCard";
import "./sidebar.css";

export interface SidebarProps {
  activeTab: TabId;
  brand?: BrandConfig;
  auth: AuthStatus;
  /** False until the program has said whether anyone is signed in. */
  authKnown: boolean;
  authBusy: boolean;
  /** Whether the account card offers a sign-in when signed out (none elsewhere in sight). */
  offerSignIn: boolean;
  onSelectTab: (tab: TabId) => void;
  onQuickSignIn: () => void;
  onSwitchAccount: (email: string) => void;
  onRemoveAccount: (email: string) => void;
  onSignOut: () => void;
}

const TAB_ICONS: Record<TabId, typeof Activity> = {
  transfers: Activity,
  drive: HardDrive,
  shared: Share2,
  settings: Settings,
};

export function quotaOf(auth: AuthStatus): { used: number; limit: number; percent: number } {
  const used = auth.storageUsed ?? 0;
  const limit = auth.storageLimit ?? 0;
  return { used, limit, percent: limit > 0 ? Math.min(100, (used / limit) * 100) : 0 };
}

export function avatarLetter(auth: AuthStatus): string {
  const source = auth.userName || auth.userEmail || "G";
  return source.charAt(0).toUpperCase();
}

export function Sidebar(props: SidebarProps) {
  const { activeTab, brand, auth, authKnown, authBusy } = props;
  const { stats } = useEventStore(statsStore);
  const activeCount = activeCountOf(useEventStore(transferStore), useEventStore(zipStore));
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const title = brandTitle(brand);
  const subtitle = brandSubtitle(brand);
  const quota = quotaOf(auth);
  const accounts = auth.accounts ?? [];
  const current = (email: string) =>
    !!auth.userEmail && auth.userEmail.toLowerCase() === email.toLowerCase();
  // In a browser "Đăng xuất" ends this browser's session; the server's
  // Google account is signed out from the accounts list, by a control token.
  const browser = !hasWindowFacilities();
  const readOnly = useReadOnlyToken();
  const signIn = commandGate(readOnly, "start_oauth_login", undefined, authBusy);
  const switchGate = commandGate(readOnly, "switch_google_account");
  const removeGate = commandGate(readOnly, "remove_google_account", "Gỡ khỏi danh sách", authBusy);

  return (
    <aside className="sidebar">
      <div className="brand" data-drag-region="">
        <div className="brand-mark" data-drag-region="">
          <Zap size={18} />
        </div>
        <div className="brand-text" data-drag-region="">
          <div className="brand-title" title={title} data-drag-region="">
            {title}
          </div>
          {subtitle && (
            <div className="brand-sub" data-drag-region="">
              {subtitle}
            </div>
          )}
        </div>
      </div>

      <nav className="nav-list" aria-label="Điều hướng chính">
        {TAB_IDS.map((tab) => {
          const Icon = TAB_ICONS[tab];
          return (
            <button
              key={tab}
              type="button"
              className="nav-item"
              aria-current={tab === activeTab ? "page" : undefined}
              onClick={() => props.onSelectTab(tab)}
            >
              <Icon size={17} />
              <span className="nav-label">{tabNav(brand, tab)}</span>
              {tab === "transfers" && activeCount > 0 && (
                <span className="nav-badge">{activeCount}</span>
              )}
            </button>
          );
        })}
      </nav>

      <section
        className="live-telemetry"
        title={
          stats.http3Enabled
            ? "Kết nối tới Google Drive: HTTP/3 (QUIC), dự phòng HTTP/2"
            : "Kết nối tới Google Drive: HTTP/2"
        }
      >
        <div className="telemetry-head">
          <span>BĂNG THÔNG TRỰC TIẾP</span>
        </div>
        <div className="telemetry-row">
          <span>Tải lên ({stats.activeUploads})</span>
          <strong className="legend-upload">{formatSpeed(stats.totalUploadBps)}</strong>
        </div>
        <div className="telemetry-row">
          <span>Tải về ({stats.activeDownloads})</span>
          <strong className="legend-download">{formatSpeed(stats.totalDownloadBps)}</strong>
        </div>
      </section>

      <SidebarPhotoCard />

      <section
        className={authKnown ? "account-card" : "account-card is-pending"}
        aria-busy={!authKnown}
      >
        {!authKnown ? null : auth.authenticated ? (
          <>
            <button
              type="button"
              className="account-trigger"
              title="Bấm để chuyển hoặc thêm tài khoản Google Drive"
              aria-expanded={switcherOpen}
              onClick={() => setSwitcherOpen((o) => !o)}
            >
              <span className="avatar">
                {auth.userPhoto ? (
                  <img
                    src={auth.userPhoto}
                    alt={auth.userName || "Avatar"}
                    referrerPolicy="no-referrer"
                  />
                ) : (
                  avatarLetter(auth)
                )}
              </span>
              <span className="account-text">
                <span className="account-name">{auth.userName || "Google Account"}</span>
                <span className="account-email">
                  {auth.userEmail ? <BreakableEmail email={auth.userEmail} /> : "Đã kết nối"}
                </span>
              </span>
              <ChevronDown size={16} className={switcherOpen ? "chevron is-open" : "chevron"} />
            </button>
            {auth.needsSignIn && (
              <div className="account-expired" role="alert">
                <span>Phiên đăng nhập đã hết hiệu lực</span>
                <span style={{ display: "contents" }} title={signIn.title}>
                  <GoogleSignInButton
                    size="sm"
                    label="Đăng nhập lại"
                    loading={authBusy}
                    disabled={signIn.disabled}
                    onClick={props.onQuickSignIn}
                  />
                </span>
              </div>
            )}
            {switcherOpen && (
              <div
                className="account-switcher-list"
                role="region"
                aria-label="Danh sách tài khoản Google"
              >
                {accounts.map((a) => {
                  const isCurrent = current(a.email);
                  return (
                    <div
                      key={a.email}
                      className={isCurrent ? "account-item is-current" : "account-item"}
                    >
                      <button
                        type="button"
                        className="account-switch"
                        title={switchGate.disabled ? switchGate.title : a.email}
                        disabled={isCurrent || authBusy || switchGate.disabled}
                        onClick={() => {
                          setSwitcherOpen(false);
                          props.onSwitchAccount(a.email);
                        }}
                      >
                        {a.email}
                      </button>
                      {isCurrent ? (
                        <Check size={15} className="account-check" />
                      ) : (
                        <button
                          type="button"
                          className="icon-btn"
                          aria-label={`Gỡ tài khoản ${a.email}`}
                          title={removeGate.title}
                          disabled={removeGate.disabled}
                          onClick={() => props.onRemoveAccount(a.email)}
                        >
                          <X size={13} />
                        </button>
                      )}
                    </div>
                  );
                })}
                <button
                  type="button"
                  className="btn btn-ghost btn-sm account-add"
                  title={signIn.title}
                  disabled={signIn.disabled}
                  onClick={() => {
                    setSwitcherOpen(false);
                    props.onQuickSignIn();
                  }}
                >
                  {authBusy ? "Đang mở trình duyệt..." : "Thêm tài khoản Google"}
                </button>
                {browser && !readOnly && (
                  <ServerSignOut
                    email={auth.userEmail || auth.userName || "Google"}
                    busy={authBusy}
                    onSignOut={props.onSignOut}
                  />
                )}
              </div>
            )}
            {quota.limit > 0 && (
              <div className="quota">
                <progress className="quota-bar" max={100} value={quota.percent} />
                <span className="quota-text">
                  {formatBytes(quota.used)} / {formatBytes(quota.limit)} ({quota.percent.toFixed(0)}
                  %)
                </span>
              </div>
            )}
            <DriveLimitsCard auth={auth} />
            {!browser && (
              <button
                type="button"
                className="btn btn-ghost btn-sm account-signout"
                disabled={authBusy}
                onClick={() => {
                  setSwitcherOpen(false);
                  props.onSignOut();
                }}
              >
                Đăng xuất
              </button>
            )}
          </>
        ) : (
          <>
            <div className="account-trigger is-static">
              <span className="avatar">
                <Cloud size={16} />
              </span>
              <span className="account-text">
                <span className="account-name">Chưa đăng nhập Drive</span>
                <span className="account-email">
                  {!auth.configured
                    ? "Cần thiết lập OAuth 1 lần"
                    : props.offerSignIn
                      ? "Bấm 1 chạm để kết nối Google"
                      : "Chưa kết nối Google"}
                </span>
              </span>
            </div>
            {props.offerSignIn && (
              <span style={{ display: "contents" }} title={signIn.title}>
                <GoogleSignInButton
                  size="sm"
                  loading={authBusy}
                  disabled={signIn.disabled}
                  onClick={props.onQuickSignIn}
                />
              </span>
            )}
          </>
        )}
        {browser && (
          <button
            type="button"
            className="btn btn-ghost btn-sm account-signout"
            title="Kết thúc phiên của trình duyệt này; tài khoản Google trên máy chủ vẫn đăng nhập"
            onClick={() => void browserSignOut()}
          >
            Đăng xuất
          </button>
        )}
      </section>
      <EngineLinkNote />
    </aside>
  );
}
