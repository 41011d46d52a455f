// "Cài đặt hệ thống": three sections under one header with the save button.
// The transfer and system settings are edited as one draft and saved
// together; the appearance applies at once.
import { Palette, Save, SlidersVertical, Zap } from "lucide-react";
import { type ReactNode, useState } from "react";
import type { AppSettings, AuthStatus } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import type { Updater } from "../updater/useUpdater";
import { type AppearanceProps, AppearanceSection } from "./AppearanceSection";
import { SystemSection } from "./SystemSection";
import { TransferSection } from "./TransferSection";
import { useSettingsDraft } from "./useSettingsDraft";
import "./settings.css";

export interface SettingsScreenProps extends AppearanceProps {
  settings: AppSettings;
  settingsLoaded: boolean;
  /** The settings tab is the one shown. */
  isActive: boolean;
  auth: AuthStatus;
  updater: Updater;
  onSettingsUpdated: (s: AppSettings) => void;
  onOpenSetup: () => void;
}

type Section = "engine" | "appearance" | "system";

export function SettingsScreen(props: SettingsScreenProps) {
  const [section, setSection] = useState<Section>("engine");
  const form = useSettingsDraft(props.settings, props.settingsLoaded, props.onSettingsUpdated);
  const readOnly = useReadOnlyToken();
  const saveGate = commandGate(
    readOnly,
    "update_settings",
    undefined,
    form.saving || !props.settingsLoaded,
  );
  // The fields the save sends: a read-only token sees them all disabled (a
  // disabled fieldset disables every control in it), with the reason.
  const fieldsGate = commandGate(readOnly, "update_settings");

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

  return (
    // No browser validation: the speed field keeps fractions (2.5) although its arrows step by 1.
    <form className="settings-shell" noValidate onSubmit={(e) => void form.save(e)}>
      <div className="settings-header-bar">
        <div className="segmented" role="tablist" aria-label="Nhóm cấu hình">
          {sectionButton("engine", <Zap size={15} />, "Tốc độ & Truyền tải")}
          {sectionButton("appearance", <Palette size={15} />, "Giao diện & Màu sắc")}
          {sectionButton("system", <SlidersVertical size={15} />, "Hệ thống & Cập nhật")}
        </div>
        <div className="settings-status">
          {form.error && <ErrorMessage className="settings-error" error={form.error} />}
          {form.success && <span className="settings-success">{form.success}</span>}
          <button
            type="submit"
            className="btn btn-primary btn-sm"
            title={saveGate.title}
            disabled={saveGate.disabled}
          >
            <Save size={15} />
            {form.saving ? "Đang lưu..." : "Lưu cấu hình"}
          </button>
        </div>
      </div>
      {section === "engine" && (
        <fieldset
          className="settings-fields"
          disabled={fieldsGate.disabled}
          title={fieldsGate.title}
        >
          <TransferSection form={form} active={props.isActive} />
        </fieldset>
      )}
      {section === "appearance" && <AppearanceSection {...props} />}
      {section === "system" && (
        <fieldset
          className="settings-fields"
          disabled={fieldsGate.disabled}
          title={fieldsGate.title}
        >
          <SystemSection
            form={form}
            auth={props.auth}
            updater={props.updater}
            onOpenSetup={props.onOpenSetup}
          />
        </fieldset>
      )}
    </form>
  );
}
