import {
  Check,
  FolderOpen,
  KeyRound,
  Monitor,
  Moon,
  Palette,
  RefreshCw,
  RotateCcw,
  Save,
  ShieldCheck,
  SlidersVertical,
  Sun,
  Zap,
} from "lucide-react";
import { type FormEvent, type ReactNode, useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { AppSettings, AuthStatus } from "../api/types";
import {
  type BrandConfig,
  DEFAULT_TAB_TEXTS,
  defaultBrandConfig,
  isDefaultBrandConfig,
  type TabId,
  TAB_IDS,
  type TabTexts,
} from "../appearance/brand";
import { ColorPicker } from "../appearance/ColorPicker";
import {
  ACCENT_PRESETS,
  type ResolvedTheme,
  SURFACE_PALETTES,
  type ThemePreference,
} from "../appearance/tables";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { releaseNoteBullets } from "../updater/releaseNotes";
import type { Updater } from "../updater/useUpdater";
import {
  ENGINE_SLIDERS,
  PROTOCOL_SWITCHES,
  type SwitchSpec,
  SYSTEM_SWITCHES,
  updateStatusText,
} from "./settingsModel";
import { SpeedLimitField } from "./SpeedLimitField";

export interface SettingsScreenProps {
  settings: AppSettings;
  settingsLoaded: boolean;
  auth: AuthStatus;
  updater: Updater;
  brand: BrandConfig;
  themePreference: ThemePreference;
  systemTheme: ResolvedTheme;
  resolvedTheme: ResolvedTheme;
  palette: string;
  customBg: string;
  accentPreset: string;
  customAccent: string;
  onBrandChange: (brand: BrandConfig) => void;
  onThemeChange: (p: ThemePreference) => void;
  onPaletteChange: (id: string) => void;
  onCustomBgChange: (c: string) => void;
  onAccentPresetChange: (id: string) => void;
  onCustomAccentChange: (c: string) => void;
  onSettingsUpdated: (s: AppSettings) => void;
  onOpenSetup: () => void;
}

type Section = "engine" | "appearance" | "system";
const SUCCESS_CLEAR_MS = 2500;

function Card({ title, icon, children }: { title: string; icon: ReactNode; children: ReactNode }) {
  return (
    <section className="setting-card">
      <h3 className="setting-card-title">
        {icon}
        {title}
      </h3>
      {children}
    </section>
  );
}

export function SettingsScreen(props: SettingsScreenProps) {
  const { settings, auth, updater, brand } = props;
  const [section, setSection] = useState<Section>("engine");
  const [draft, setDraft] = useState<AppSettings>(() => ({ ...settings }));
  const [brandTab, setBrandTab] = useState<TabId>("transfers");
  const [colorMode, setColorMode] = useState<"background" | "accent">("background");
  const [saving, setSaving] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const savingRef = useRef(false);

  useEffect(() => setDraft({ ...settings }), [settings]);
  useEffect(
    () => () => {
      if (successTimer.current) clearTimeout(successTimer.current);
    },
    [],
  );

  const set = <K extends keyof AppSettings>(key: K, value: AppSettings[K]) =>
    setDraft((d) => ({ ...d, [key]: value }));

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (savingRef.current || !props.settingsLoaded) return;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    setSuccess(null);
    try {
      const stored = await commandApi.updateSettings(draft);
      setDraft({ ...stored });
      props.onSettingsUpdated(stored);
      setSuccess("Đã lưu và áp dụng cấu hình Turbo!");
      if (successTimer.current) clearTimeout(successTimer.current);
      successTimer.current = setTimeout(() => setSuccess(null), SUCCESS_CLEAR_MS);
    } catch (err) {
      setError(errorText(err));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const chooseFolder = async () => {
    try {
      const chosen = await openNativeDialog({
        directory: true,
        multiple: false,
        ...(draft.downloadDir ? { defaultPath: draft.downloadDir } : {}),
      });
      if (typeof chosen === "string") set("downloadDir", chosen);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const editBrand = (patch: Partial<BrandConfig>) => props.onBrandChange({ ...brand, ...patch });
  const editTab = (key: keyof TabTexts, value: string) => {
    const tabs = { ...(brand.tabs ?? defaultBrandConfig().tabs) };
    const entry = tabs[brandTab] ?? { ...DEFAULT_TAB_TEXTS[brandTab] };
    tabs[brandTab] = { ...entry, [key]: value };
    props.onBrandChange({ ...brand, tabs });
  };
  const tabEntry = brand.tabs?.[brandTab] ?? DEFAULT_TAB_TEXTS[brandTab];

  const switchRow = (spec: SwitchSpec) => (
    <label key={spec.field} className="switch-row">
      <span className="switch-text">
        <span className="switch-title">{spec.title}</span>
        <span className="switch-desc">{spec.description}</span>
      </span>
      <input
        type="checkbox"
        checked={draft[spec.field] !== false}
        onChange={(e) => set(spec.field, e.target.checked)}
      />
    </label>
  );

  const sectionButton = (id: Section, icon: ReactNode, text: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={section === id}
      className={section === id ? "segment is-active" : "segment"}
      onClick={() => setSection(id)}
    >
      {icon}
      {text}
    </button>
  );

  const swatchFor = (p: (typeof SURFACE_PALETTES)[number]) => ({
    fill: props.resolvedTheme === "dark" ? p.swatchDark : p.swatchLight,
    ring: props.resolvedTheme === "dark" ? p.accentDark : p.accentLight,
  });
  const updateAvailable = updater.status === "available";
  const showNotes =
    (updater.status === "available" ||
      updater.status === "downloading" ||
      updater.status === "installing") &&
    !!updater.availableVersion;

  return (
    // No browser validation: the speed field keeps fractions (2.5) although its arrows step by 1.
    <form className="settings-shell" noValidate onSubmit={(e) => void save(e)}>
      <div className="settings-header-bar">
        <div className="segmented" role="tablist" aria-label="Nhóm cấu hình">
          {sectionButton("engine", <Zap size={15} />, "Tốc độ & Truyền tải")}
          {sectionButton("appearance", <Palette size={15} />, "Giao diện & Màu sắc")}
          {sectionButton("system", <SlidersVertical size={15} />, "Hệ thống & Cập nhật")}
        </div>
        <div className="settings-status">
          {error && <span className="settings-error">{error}</span>}
          {success && <span className="settings-success">{success}</span>}
          <button
            type="submit"
            className="btn btn-primary btn-sm"
            disabled={saving || !props.settingsLoaded}
          >
            <Save size={15} />
            {saving ? "Đang lưu..." : "Lưu cấu hình"}
          </button>
        </div>
      </div>

      {section === "engine" && (
        <div className="settings-grid">
          <Card title="Động cơ Tăng tốc Đa luồng" icon={<Zap size={17} />}>
            {ENGINE_SLIDERS.map((s) => (
              <div key={s.field} className="slider-row">
                <div className="slider-head">
                  <label htmlFor={`setting-${s.field}`}>{s.label}</label>
                  <strong>
                    {draft[s.field]}
                    {s.unit}
                  </strong>
                </div>
                <input
                  id={`setting-${s.field}`}
                  type="range"
                  min={s.min}
                  max={s.max}
                  step={s.step}
                  value={draft[s.field]}
                  onChange={(e) => set(s.field, Number(e.target.value))}
                />
                {s.description && <p className="slider-desc">{s.description}</p>}
              </div>
            ))}
          </Card>
          <Card title="Giao thức, Băng thông & Lưu trữ" icon={<ShieldCheck size={17} />}>
            {PROTOCOL_SWITCHES.map(switchRow)}
            <div className="settings-two-col">
              <SpeedLimitField
                value={draft.speedLimitMbps}
                onChange={(mbps) => set("speedLimitMbps", mbps)}
              />
              <div className="field">
                <label htmlFor="setting-downloadDir">Thư mục lưu Download</label>
                <div className="input-with-button">
                  <input
                    id="setting-downloadDir"
                    type="text"
                    value={draft.downloadDir}
                    onChange={(e) => set("downloadDir", e.target.value)}
                  />
                  <button
                    type="button"
                    className="btn btn-ghost btn-sm"
                    onClick={() => void chooseFolder()}
                  >
                    <FolderOpen size={14} />
                    Chọn
                  </button>
                </div>
              </div>
            </div>
          </Card>
        </div>
      )}

      {section === "appearance" && (
        <div className="settings-grid">
          <Card title="Giao diện & Bảng màu hệ thống" icon={<Palette size={17} />}>
            <div className="field">
              <span>Giao diện hiển thị</span>
              <div className="segmented" role="group" aria-label="Chọn giao diện hiển thị">
                {(
                  [
                    ["light", <Sun size={15} key="i" />, "Nền sáng"],
                    ["dark", <Moon size={15} key="i" />, "Nền tối"],
                    [
                      "system",
                      <Monitor size={15} key="i" />,
                      `Hệ thống (${props.systemTheme === "dark" ? "Tối" : "Sáng"})`,
                    ],
                  ] as const
                ).map(([id, icon, text]) => (
                  <button
                    key={id}
                    type="button"
                    className={props.themePreference === id ? "segment is-active" : "segment"}
                    aria-pressed={props.themePreference === id}
                    onClick={() => props.onThemeChange(id)}
                  >
                    {icon}
                    {text}
                  </button>
                ))}
              </div>
            </div>
            <div className="field">
              <div className="field-head">
                <span>Màu nền & Bảng màu hệ thống</span>
                <button
                  type="button"
                  className="btn btn-ghost btn-xs"
                  disabled={props.palette === "default"}
                  onClick={() => props.onPaletteChange("default")}
                >
                  <RotateCcw size={13} />
                  Mặc định
                </button>
              </div>
              <div className="palette-grid" role="group" aria-label="Chọn bảng màu nền hệ thống">
                {SURFACE_PALETTES.map((p) => {
                  const { fill, ring } = swatchFor(p);
                  const selected = props.palette === p.id;
                  return (
                    <button
                      key={p.id}
                      type="button"
                      className={selected ? "palette-option is-active" : "palette-option"}
                      aria-pressed={selected}
                      onClick={() => props.onPaletteChange(p.id)}
                    >
                      <span
                        className="palette-dot"
                        style={{ background: fill, boxShadow: `inset 0 0 0 2px ${ring}` }}
                      >
                        {selected && <Check size={12} color={ring} />}
                      </span>
                      {p.label}
                    </button>
                  );
                })}
              </div>
            </div>
            <div className="field">
              <div className="field-head">
                <span>Màu nhấn hệ thống (Accent)</span>
                <button
                  type="button"
                  className="btn btn-ghost btn-xs"
                  disabled={props.accentPreset === "auto"}
                  onClick={() => props.onAccentPresetChange("auto")}
                >
                  Theo bảng màu
                </button>
              </div>
              <div className="accent-row" role="group" aria-label="Chọn màu nhấn hệ thống">
                <button
                  type="button"
                  className={props.accentPreset === "auto" ? "pill active" : "pill"}
                  aria-pressed={props.accentPreset === "auto"}
                  onClick={() => props.onAccentPresetChange("auto")}
                >
                  Tự động
                </button>
                {ACCENT_PRESETS.map((a) => {
                  const selected = props.accentPreset === a.id;
                  const dark = props.resolvedTheme === "dark";
                  return (
                    <button
                      key={a.id}
                      type="button"
                      className="accent-dot"
                      title={a.label}
                      aria-label={`Màu nhấn ${a.label}`}
                      aria-pressed={selected}
                      style={{ background: dark ? a.dark : a.light }}
                      onClick={() => props.onAccentPresetChange(a.id)}
                    >
                      {selected && <Check size={13} color={dark ? a.contrastDark : "#ffffff"} />}
                    </button>
                  );
                })}
              </div>
            </div>
          </Card>
          <div className="settings-column">
            <Card title="Bảng màu tự chọn (2D & HEX)" icon={<Palette size={17} />}>
              <div className="segmented" role="tablist" aria-label="Loại màu tự chọn">
                {(
                  [
                    ["background", "Màu nền"],
                    ["accent", "Màu nhấn"],
                  ] as const
                ).map(([id, text]) => (
                  <button
                    key={id}
                    type="button"
                    role="tab"
                    aria-selected={colorMode === id}
                    className={colorMode === id ? "segment is-active" : "segment"}
                    onClick={() => setColorMode(id)}
                  >
                    {text}
                  </button>
                ))}
              </div>
              <ColorPicker
                mode={colorMode}
                padHeight={92}
                value={colorMode === "background" ? props.customBg : props.customAccent}
                onChange={
                  colorMode === "background" ? props.onCustomBgChange : props.onCustomAccentChange
                }
              />
            </Card>
            <Card title="Tùy chỉnh tên ứng dụng & các tab" icon={<Palette size={17} />}>
              <div className="field-head">
                <span />
                <button
                  type="button"
                  className="btn btn-ghost btn-xs"
                  disabled={isDefaultBrandConfig(brand)}
                  onClick={() => props.onBrandChange(defaultBrandConfig())}
                >
                  <RotateCcw size={13} />
                  Mặc định
                </button>
              </div>
              <div className="settings-two-col equal">
                <input
                  type="text"
                  maxLength={32}
                  placeholder={defaultBrandConfig().title}
                  aria-label="Tên chính ở góc trái"
                  value={brand.title}
                  onChange={(e) => editBrand({ title: e.target.value })}
                />
                <input
                  type="text"
                  maxLength={48}
                  placeholder="Dòng phụ góc trái (để trống để ẩn)"
                  aria-label="Dòng phụ ở góc trái"
                  value={brand.subtitle}
                  onChange={(e) => editBrand({ subtitle: e.target.value })}
                />
              </div>
              <div
                className="segmented wrap"
                role="group"
                aria-label="Chọn tab chức năng để đổi tên"
              >
                {TAB_IDS.map((t) => (
                  <button
                    key={t}
                    type="button"
                    className={brandTab === t ? "segment is-active" : "segment"}
                    aria-pressed={brandTab === t}
                    onClick={() => setBrandTab(t)}
                  >
                    {brand.tabs?.[t]?.nav?.trim() || DEFAULT_TAB_TEXTS[t].nav}
                  </button>
                ))}
              </div>
              <div className="settings-two-col brand-tab-row">
                <input
                  type="text"
                  maxLength={24}
                  placeholder={DEFAULT_TAB_TEXTS[brandTab].nav}
                  aria-label="Tên tab trên thanh bên"
                  value={tabEntry.nav}
                  onChange={(e) => editTab("nav", e.target.value)}
                />
                <input
                  type="text"
                  maxLength={48}
                  placeholder={DEFAULT_TAB_TEXTS[brandTab].title}
                  aria-label="Tiêu đề lớn trên đầu trang"
                  value={tabEntry.title}
                  onChange={(e) => editTab("title", e.target.value)}
                />
              </div>
              <input
                type="text"
                maxLength={100}
                placeholder="Mô tả ngắn dưới tiêu đề (để trống để ẩn)"
                aria-label="Mô tả ngắn dưới tiêu đề"
                value={tabEntry.subtitle}
                onChange={(e) => editTab("subtitle", e.target.value)}
              />
            </Card>
          </div>
        </div>
      )}

      {section === "system" && (
        <div className="settings-grid">
          <Card title="Hành vi ứng dụng" icon={<SlidersVertical size={17} />}>
            {SYSTEM_SWITCHES.map(switchRow)}
          </Card>
          <Card title="Cập nhật phần mềm & Google OAuth" icon={<RefreshCw size={17} />}>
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
            <div className="update-row oauth-row">
              <div className="update-row-text">
                <span className="switch-title">Kết nối Google OAuth</span>
                <span className="switch-desc">
                  {auth.hasBuiltinOauth && !auth.usingCustomOauth
                    ? "Đang dùng Google OAuth Client tích hợp sẵn của Tessavon."
                    : "Quản lý Google OAuth Client ID / Secret tùy chỉnh."}
                </span>
              </div>
              <button type="button" className="btn btn-ghost btn-sm" onClick={props.onOpenSetup}>
                <KeyRound size={14} />
                {auth.hasBuiltinOauth && !auth.usingCustomOauth
                  ? "Google OAuth (Tích hợp)"
                  : "Cấu hình OAuth"}
              </button>
            </div>
          </Card>
        </div>
      )}
    </form>
  );
}
