import { Check, Palette } from "lucide-react";
import { useEffect, useRef } from "react";
import { AccentChoices } from "../appearance/AccentChoices";
import { ColorPicker } from "../appearance/ColorPicker";
import { SURFACE_PALETTES } from "../appearance/tables";
import type { Appearance } from "../appearance/useAppearance";
import "../appearance/appearance.css";
import "./palettePopover.css";

export interface PalettePopoverProps {
  appearance: Appearance;
  open: boolean;
  section: "background" | "accent" | null;
  onOpenChange: (open: boolean) => void;
  onSectionChange: (section: "background" | "accent" | null) => void;
}

export function PalettePopover({
  appearance: a,
  open,
  section,
  onOpenChange,
  onSectionChange,
}: PalettePopoverProps) {
  const wrapRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    const down = (e: PointerEvent) => {
      if (wrapRef.current && e.target instanceof Node && !wrapRef.current.contains(e.target))
        onOpenChange(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onOpenChange(false);
    };
    document.addEventListener("pointerdown", down);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("pointerdown", down);
      document.removeEventListener("keydown", key);
    };
  }, [open, onOpenChange]);

  const dark = a.resolved === "dark";
  return (
    <div ref={wrapRef} className="palette-picker-wrap">
      <button
        type="button"
        className="btn btn-ghost btn-sm"
        title="Đổi màu nền & bảng màu hệ thống"
        aria-expanded={open}
        aria-haspopup="dialog"
        onClick={() => onOpenChange(!open)}
      >
        <Palette size={15} />
        Màu nền
      </button>
      {open && (
        <div className="palette-popover" role="dialog" aria-label="Chọn màu nền hệ thống">
          <div className="popover-title-row">
            <strong>Bảng màu nền hệ thống</strong>
            {a.palette !== "default" && (
              <button
                type="button"
                className="btn btn-ghost btn-xs"
                onClick={() => a.setPalette("default")}
              >
                Mặc định
              </button>
            )}
          </div>
          <div className="palette-grid">
            {SURFACE_PALETTES.map((p) => {
              const chosen = a.palette === p.id;
              const ring = dark ? p.accentDark : p.accentLight;
              return (
                <button
                  key={p.id}
                  type="button"
                  className={chosen ? "palette-option is-active" : "palette-option"}
                  aria-pressed={chosen}
                  onClick={() => a.setPalette(p.id)}
                >
                  <span
                    className="palette-dot"
                    style={{
                      background: dark ? p.swatchDark : p.swatchLight,
                      boxShadow: `inset 0 0 0 2px ${ring}`,
                    }}
                  >
                    {chosen && <Check size={12} color={ring} />}
                  </span>
                  {p.label}
                </button>
              );
            })}
          </div>
          <button
            type="button"
            className={
              section === "background" || a.palette === "custom"
                ? "palette-custom-row is-active"
                : "palette-custom-row"
            }
            aria-expanded={section === "background"}
            onClick={() => onSectionChange(section === "background" ? null : "background")}
          >
            <span>Bảng màu nền tự chọn</span>
            <span className="palette-custom-value">
              {a.palette === "custom" ? <code>{a.customBg}</code> : "Mở bảng màu"}
              <span className="mini-swatch" style={{ background: a.customBg }} />
            </span>
          </button>
          {section === "background" && (
            <ColorPicker mode="background" value={a.customBg} onChange={a.setCustomBg} />
          )}
          <div className="popover-title-row">
            <span className="popover-label">Màu nhấn (Accent)</span>
            {a.accentPreset !== "auto" && (
              <button
                type="button"
                className="btn btn-ghost btn-xs"
                onClick={() => a.setAccentPreset("auto")}
              >
                Theo bảng màu
              </button>
            )}
          </div>
          <AccentChoices selected={a.accentPreset} dark={dark} onSelect={a.setAccentPreset}>
            <button
              type="button"
              className={
                section === "accent" || a.accentPreset === "custom" ? "pill active" : "pill"
              }
              aria-expanded={section === "accent"}
              onClick={() => onSectionChange(section === "accent" ? null : "accent")}
            >
              Tự chọn
            </button>
          </AccentChoices>
          {section === "accent" && (
            <ColorPicker mode="accent" value={a.customAccent} onChange={a.setCustomAccent} />
          )}
        </div>
      )}
    </div>
  );
}
