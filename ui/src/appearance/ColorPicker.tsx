import { type KeyboardEvent, type PointerEvent, useEffect, useRef, useState } from "react";
import { hexToHsv, hsvToHex, isValidColor, relativeLuminance, type Hsv } from "./color";
import { ACCENT_SWATCHES, BACKGROUND_SWATCHES, DEFAULT_CUSTOM_BG } from "./tables";
import "./colorPicker.css";

export interface ColorPickerProps {
  value: string;
  onChange: (color: string) => void;
  mode: "background" | "accent";
  label?: string;
  padHeight?: number;
}

/** The hint beside the hex field: which text colour the chosen colour carries. */
export function contrastHint(mode: "background" | "accent", color: string): string {
  const l = relativeLuminance(color);
  if (mode === "background") return l < 0.35 ? "Nền tối • Chữ trắng" : "Nền sáng • Chữ đen";
  return l > 0.32 ? "Nút chữ đen" : "Nút chữ trắng";
}

/** What the hex field shows for a typed text: trimmed, with a leading "#". */
export function normalizeHexInput(text: string): string {
  const t = text.trim();
  return t.startsWith("#") ? t : `#${t}`;
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export function ColorPicker({ value, onChange, mode, label, padHeight }: ColorPickerProps) {
  const shown = isValidColor(value) ? value.toLowerCase() : DEFAULT_CUSTOM_BG;
  const [hsv, setHsv] = useState<Hsv>(() => hexToHsv(shown));
  const [hexText, setHexText] = useState(shown);
  const lastEmitted = useRef<string | null>(null);
  const dragging = useRef<"pad" | "hue" | null>(null);

  useEffect(() => {
    setHexText(shown);
    if (shown !== lastEmitted.current) setHsv(hexToHsv(shown));
  }, [shown]);

  const emitHsv = (next: Hsv) => {
    setHsv(next);
    const color = hsvToHex(next);
    lastEmitted.current = color;
    setHexText(color);
    onChange(color);
  };
  const emitColor = (color: string) => {
    const c = color.toLowerCase();
    lastEmitted.current = c;
    setHsv(hexToHsv(c));
    onChange(c);
  };

  const padFromPointer = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const w = box.width < 1 ? 1 : box.width;
    const h = box.height < 1 ? 1 : box.height;
    emitHsv({
      h: hsv.h,
      s: clamp01((e.clientX - box.left) / w),
      v: 1 - clamp01((e.clientY - box.top) / h),
    });
  };
  const hueFromPointer = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const w = box.width < 1 ? 1 : box.width;
    emitHsv({ ...hsv, h: clamp01((e.clientX - box.left) / w) * 360 });
  };

  const padKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.shiftKey ? 0.08 : 0.03;
    let { s, v } = hsv;
    if (e.key === "ArrowLeft") s -= step;
    else if (e.key === "ArrowRight") s += step;
    else if (e.key === "ArrowUp") v += step;
    else if (e.key === "ArrowDown") v -= step;
    else return;
    e.preventDefault();
    emitHsv({ h: hsv.h, s: clamp01(s), v: clamp01(v) });
  };
  const hueKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.shiftKey ? 18 : 6;
    let h = hsv.h;
    if (e.key === "ArrowLeft") h -= step;
    else if (e.key === "ArrowRight") h += step;
    else return;
    e.preventDefault();
    emitHsv({ ...hsv, h: ((h % 360) + 360) % 360 });
  };

  const swatches = mode === "background" ? BACKGROUND_SWATCHES : ACCENT_SWATCHES;
  const current = hsvToHex(hsv);
  return (
    <div className="color-picker" aria-label={label}>
      <div
        className="color-pad"
        role="slider"
        tabIndex={0}
        aria-label="Chọn độ bão hòa và độ sáng màu"
        aria-valuetext={`${Math.round(hsv.s * 100)}% bão hòa, ${Math.round(hsv.v * 100)}% sáng`}
        style={{
          height: padHeight,
          background: `linear-gradient(to top, #000, transparent), linear-gradient(to right, #fff, transparent), hsl(${hsv.h}, 100%, 50%)`,
        }}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture(e.pointerId);
          dragging.current = "pad";
          padFromPointer(e);
        }}
        onPointerMove={(e) => dragging.current === "pad" && padFromPointer(e)}
        onPointerUp={() => (dragging.current = null)}
        onPointerCancel={() => (dragging.current = null)}
        onKeyDown={padKey}
      >
        <span
          className="color-pad-thumb"
          style={{ left: `${hsv.s * 100}%`, top: `${(1 - hsv.v) * 100}%`, background: current }}
        />
      </div>
      <div
        className="color-hue"
        role="slider"
        tabIndex={0}
        aria-label="Thanh sắc độ màu (Hue)"
        aria-valuemin={0}
        aria-valuemax={360}
        aria-valuenow={Math.round(hsv.h)}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture(e.pointerId);
          dragging.current = "hue";
          hueFromPointer(e);
        }}
        onPointerMove={(e) => dragging.current === "hue" && hueFromPointer(e)}
        onPointerUp={() => (dragging.current = null)}
        onPointerCancel={() => (dragging.current = null)}
        onKeyDown={hueKey}
      >
        <span className="color-hue-thumb" style={{ left: `${(hsv.h / 360) * 100}%` }} />
      </div>
      <div className="color-swatches" role="group" aria-label="Mẫu màu nhanh">
        {swatches.map((c) => (
          <button
            key={c}
            type="button"
            className="color-swatch"
            title={c}
            aria-label={`Chọn màu ${c}`}
            aria-pressed={c === shown}
            style={{ background: c }}
            onClick={() => emitColor(c)}
          />
        ))}
      </div>
      <div className="color-hex-row">
        <span className="color-hex-preview" style={{ background: shown }} />
        <input
          className="color-hex-input"
          aria-label="Nhập mã màu HEX"
          maxLength={7}
          value={hexText.toUpperCase()}
          onChange={(e) => {
            const text = normalizeHexInput(e.target.value);
            setHexText(text);
            if (isValidColor(text)) emitColor(text);
          }}
          onBlur={() => {
            if (!isValidColor(hexText)) setHexText(shown);
          }}
        />
        <span className="color-hint">{contrastHint(mode, shown)}</span>
      </div>
    </div>
  );
}
