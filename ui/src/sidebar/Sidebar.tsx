import {
  Activity,
  Check,
  ChevronDown,
  Cloud,
  Crop,
  HardDrive,
  ImagePlus,
  RefreshCw,
  Settings,
  Share2,
  Trash2,
  X,
  Zap,
} from "lucide-react";
import { useEventStore } from "../lib/eventStore";
import { activeCountOf } from "../stores/streamModel";
import { statsStore } from "../stores/stats";
import { transferStore } from "../stores/transfers";
import { zipStore } from "../stores/zipJobs";
import { type ChangeEvent, useRef, useState } from "react";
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
import { formatBytes, formatSpeed } from "../lib/format";
import { readStored, removeStored, writeStored } from "../lib/storage";
import {
  acceptedPhoto,
  DEFAULT_FILL_RATIO,
  DEFAULT_PHOTO_META,
  fillAspectRatio,
  GIF_KEEP_LIMIT,
  KEY_PHOTO,
  KEY_PHOTO_META,
  KEY_PHOTO_SRC,
  parsePhotoMeta,
  type PhotoMeta,
  prepareSidebarPhoto,
} from "./photo";
import { DriveLimitsCard } from "./DriveLimitsCard";
import { EngineLinkNote } from "./EngineLinkNote";
import { type CropResult, PhotoCropDialog } from "./PhotoCropDialog";
import "./sidebar.css";

export interface SidebarProps {
  activeTab: TabId;
  brand?: BrandConfig;
  auth: AuthStatus;
  authBusy: boolean;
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
  const { activeTab, brand, auth, authBusy } = props;
  const { stats } = useEventStore(statsStore);
  const activeCount = activeCountOf(useEventStore(transferStore), useEventStore(zipStore));
  const [photo, setPhoto] = useState<string | null>(() => acceptedPhoto(readStored(KEY_PHOTO)));
  const [meta, setMeta] = useState<PhotoMeta>(() => parsePhotoMeta(readStored(KEY_PHOTO_META)));
  const [processing, setProcessing] = useState(false);
  const [photoError, setPhotoError] = useState<string | null>(null);
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const [crop, setCrop] = useState<{ url: string; meta: PhotoMeta; isNewUpload: boolean } | null>(
    null,
  );
  const [fillRatio, setFillRatio] = useState(DEFAULT_FILL_RATIO);
  const fileRef = useRef<HTMLInputElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);

  const measureRatio = () => {
    const card = cardRef.current?.getBoundingClientRect() ?? null;
    const spacer = spacerRef.current?.getBoundingClientRect().height ?? 0;
    return fillAspectRatio(card, meta.sizeMode, photo !== null, spacer);
  };

  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    if (!file.type.startsWith("image/")) {
      setPhotoError("Vui lòng chọn tệp hình ảnh hợp lệ.");
      return;
    }
    setProcessing(true);
    setPhotoError(null);
    try {
      const prepared = await prepareSidebarPhoto(file);
      if (file.type === "image/gif" && file.size <= GIF_KEEP_LIMIT) {
        if (!writeStored(KEY_PHOTO, prepared)) {
          setPhotoError("Ảnh quá lớn để lưu cục bộ. Vui lòng chọn ảnh khác.");
          return;
        }
        removeStored(KEY_PHOTO_SRC);
        writeStored(KEY_PHOTO_META, JSON.stringify(DEFAULT_PHOTO_META));
        setPhoto(prepared);
        setMeta({ ...DEFAULT_PHOTO_META });
        return;
      }
      setFillRatio(measureRatio());
      setCrop({
        url: prepared,
        meta: { sizeMode: meta.sizeMode, zoom: 1, offsetX: 0, offsetY: 0 },
        isNewUpload: true,
      });
    } catch (err) {
      setPhotoError(err instanceof Error && err.message ? err.message : "Không thể tải ảnh lên.");
    } finally {
      setProcessing(false);
    }
  };

  const recrop = () => {
    if (!photo) return;
    setPhotoError(null);
    const source = acceptedPhoto(readStored(KEY_PHOTO_SRC)) ?? photo;
    setFillRatio(measureRatio());
    setCrop({ url: source, meta, isNewUpload: false });
  };

  const applyCrop = (result: CropResult) => {
    if (!crop) return;
    if (!writeStored(KEY_PHOTO, result.croppedDataUrl)) {
      setPhotoError("Ảnh sau cắt quá lớn để lưu cục bộ. Vui lòng thử ảnh nhỏ hơn.");
      setCrop(null);
      return;
    }
    const next: PhotoMeta = {
      sizeMode: result.sizeMode,
      zoom: result.zoom,
      offsetX: result.offsetX,
      offsetY: result.offsetY,
    };
    writeStored(KEY_PHOTO_SRC, crop.url);
    writeStored(KEY_PHOTO_META, JSON.stringify(next));
    setPhoto(result.croppedDataUrl);
    setMeta(next);
    setPhotoError(null);
    setCrop(null);
  };

  const removePhoto = () => {
    setPhotoError(null);
    setPhoto(null);
    setMeta({ ...DEFAULT_PHOTO_META });
    removeStored(KEY_PHOTO);
    removeStored(KEY_PHOTO_SRC);
    removeStored(KEY_PHOTO_META);
  };

  const title = brandTitle(brand);
  const subtitle = brandSubtitle(brand);
  const quota = quotaOf(auth);
  const accounts = auth.accounts ?? [];
  const current = (email: string) =>
    !!auth.userEmail && auth.userEmail.toLowerCase() === email.toLowerCase();
  const cardClass = photo
    ? `sidebar-photo-card has-photo size-${meta.sizeMode}`
    : "sidebar-photo-card is-empty";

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

      <section className="live-telemetry">
        <div className="telemetry-head">
          <span>BĂNG THÔNG TRỰC TIẾP</span>
          <span className="proto-pill">{stats.http3Enabled ? "H3 QUIC / H2" : "HTTP/2"}</span>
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

      <input ref={fileRef} type="file" accept="image/*" hidden onChange={(e) => void onFile(e)} />
      <div ref={cardRef} className={cardClass}>
        {photo ? (
          <>
            <img src={photo} alt="Ảnh cá nhân" />
            <div className="photo-actions">
              <button
                type="button"
                className="icon-btn"
                title="Cắt & chỉnh kích thước ảnh"
                aria-label="Cắt & chỉnh kích thước ảnh"
                disabled={processing}
                onClick={recrop}
              >
                <Crop size={14} />
              </button>
              <button
                type="button"
                className="icon-btn"
                title="Đổi ảnh cá nhân"
                aria-label="Đổi ảnh cá nhân"
                disabled={processing}
                onClick={() => fileRef.current?.click()}
              >
                <RefreshCw size={14} />
              </button>
              <button
                type="button"
                className="icon-btn is-danger"
                title="Xóa ảnh"
                aria-label="Xóa ảnh cá nhân"
                disabled={processing}
                onClick={removePhoto}
              >
                <Trash2 size={14} />
              </button>
            </div>
          </>
        ) : (
          <button
            type="button"
            className="photo-empty-btn"
            disabled={processing}
            onClick={() => fileRef.current?.click()}
          >
            <ImagePlus size={22} />
            <strong>{processing ? "Đang xử lý ảnh..." : "Ảnh cá nhân"}</strong>
            <span>Bấm để tải ảnh lên</span>
          </button>
        )}
        {photoError && (
          <div className="photo-error" role="alert">
            {photoError}
          </div>
        )}
      </div>
      {photo && meta.sizeMode !== "fill" ? (
        <div ref={spacerRef} className="sidebar-spacer" />
      ) : null}

      <section className="account-card">
        {auth.authenticated ? (
          <>
            <button
              type="button"
              className="account-trigger"
              title="Bấm để chuyển hoặc thêm tài khoản Google Drive"
              disabled={authBusy}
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
                <span className="account-email">{auth.userEmail || "Đã kết nối"}</span>
              </span>
              <ChevronDown size={16} className={switcherOpen ? "chevron is-open" : "chevron"} />
            </button>
            {auth.needsSignIn && (
              <div className="account-expired" role="alert">
                <span>Phiên đăng nhập đã hết hiệu lực</span>
                <GoogleSignInButton
                  size="sm"
                  label="Đăng nhập lại"
                  loading={authBusy}
                  onClick={props.onQuickSignIn}
                />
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
                        title={a.email}
                        disabled={isCurrent || authBusy}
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
                          title="Gỡ khỏi danh sách"
                          disabled={authBusy}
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
                  disabled={authBusy}
                  onClick={() => {
                    setSwitcherOpen(false);
                    props.onQuickSignIn();
                  }}
                >
                  {authBusy ? "Đang mở trình duyệt..." : "Thêm tài khoản Google"}
                </button>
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
                  {auth.configured ? "Bấm 1 chạm để kết nối Google" : "Cần thiết lập OAuth 1 lần"}
                </span>
              </span>
            </div>
            <GoogleSignInButton size="sm" loading={authBusy} onClick={props.onQuickSignIn} />
          </>
        )}
      </section>
      <EngineLinkNote />

      <PhotoCropDialog
        open={crop !== null}
        sourceUrl={crop?.url ?? null}
        initialSizeMode={crop?.meta.sizeMode ?? "fill"}
        initialZoom={crop?.meta.zoom ?? 1}
        initialOffsetX={crop?.meta.offsetX ?? 0}
        initialOffsetY={crop?.meta.offsetY ?? 0}
        fillAspectRatio={fillRatio}
        onCancel={() => setCrop(null)}
        onApply={applyCrop}
      />
    </aside>
  );
}
