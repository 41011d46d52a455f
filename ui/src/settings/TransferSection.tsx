// "Tốc độ & Truyền tải": the engine's sliders, the protocol switches, the
// speed limit and where downloads go.
import { FolderOpen, ShieldCheck, Zap } from "lucide-react";
import { ExportFormatsCard } from "./ExportFormatsCard";
import { Card, SwitchRow } from "./SettingsParts";
import { ASK_DOWNLOAD_FOLDER_SWITCH, ENGINE_SLIDERS, PROTOCOL_SWITCHES } from "./settingsModel";
import { SpeedLimitField } from "./SpeedLimitField";
import type { SettingsDraft } from "./useSettingsDraft";

export function TransferSection({ form, active }: { form: SettingsDraft; active: boolean }) {
  const { draft, set } = form;
  return (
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
        {PROTOCOL_SWITCHES.map((spec) => (
          <SwitchRow key={spec.field} spec={spec} draft={draft} set={set} />
        ))}
        <div className="settings-two-col">
          <SpeedLimitField
            value={draft.speedLimitMbps}
            onChange={(mbps) => set("speedLimitMbps", mbps)}
          />
          <div className="field">
            <label htmlFor="setting-downloadDir">Thư mục tải về</label>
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
                onClick={() => void form.chooseDownloadFolder()}
              >
                <FolderOpen size={14} />
                Chọn
              </button>
            </div>
          </div>
        </div>
        <SwitchRow spec={ASK_DOWNLOAD_FOLDER_SWITCH} draft={draft} set={set} />
      </Card>
      <ExportFormatsCard form={form} active={active} />
    </div>
  );
}
