// "Giao diện & Màu sắc": light, dark or the system's theme, the palettes and
// accents, one's own colours and the texts of the brand and the tabs. Kept in
// the page only: these change at once, without "Lưu cấu hình".
import { Check, Monitor, Moon, Palette, RotateCcw, Sun } from "lucide-react";
import { useState } from "react";
import type { BrandConfig } from "../appearance/brand";
import { AccentChoices } from "../appearance/AccentChoices";
import { ColorPicker } from "../appearance/ColorPicker";
import { type ResolvedTheme, SURFACE_PALETTES, type ThemePreference } from "../appearance/tables";
import { BrandTextsCard } from "./BrandTextsCard";
import { Card } from "./SettingsParts";
import "../appearance/appearance.css";

export interface AppearanceProps {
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
}

const THEMES = [
  ["light", Sun, "Nền sáng"],
  ["dark", Moon, "Nền tối"],
  ["system", Monitor, "Hệ thống"],
] as const;

export function AppearanceSection(props: AppearanceProps) {
  const [colorMode, setColorMode] = useState<"background" | "accent">("background");
  const dark = props.resolvedTheme === "dark";
  return (
    <div className="settings-grid">
      <Card title="Giao diện & Bảng màu hệ thống" icon={<Palette size={17} />}>
        <div className="field">
          <span>Giao diện hiển thị</span>
          <div className="segmented" role="group" aria-label="Chọn giao diện hiển thị">
            {THEMES.map(([id, Icon, text]) => (
              <button
                key={id}
                type="button"
                className={props.themePreference === id ? "segment is-active" : "segment"}
                aria-pressed={props.themePreference === id}
                onClick={() => props.onThemeChange(id)}
              >
                <Icon size={15} />
                {id === "system"
                  ? `${text} (${props.systemTheme === "dark" ? "Tối" : "Sáng"})`
                  : text}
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
              const fill = dark ? p.swatchDark : p.swatchLight;
              const ring = dark ? p.accentDark : p.accentLight;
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
            <span>Màu nhấn hệ thống</span>
            <button
              type="button"
              className="btn btn-ghost btn-xs"
              disabled={props.accentPreset === "auto"}
              onClick={() => props.onAccentPresetChange("auto")}
            >
              Theo bảng màu
            </button>
          </div>
          <AccentChoices
            selected={props.accentPreset}
            dark={dark}
            onSelect={props.onAccentPresetChange}
          />
        </div>
      </Card>
      <div className="settings-column">
        <Card title="Bảng màu tự chọn" icon={<Palette size={17} />}>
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
        <BrandTextsCard brand={props.brand} onBrandChange={props.onBrandChange} />
      </div>
    </div>
  );
}
