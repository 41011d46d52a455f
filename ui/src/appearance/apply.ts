// Reading the stored appearance and applying it to the theme variables.
import { setWindowTheme } from "../ipc/shell";
import { readStored } from "../lib/storage";
import { colorMix, isValidColor, relativeLuminance } from "./color";
import {
  ACCENT_IDS,
  ACCENT_PRESETS,
  DEFAULT_CUSTOM_ACCENT,
  DEFAULT_CUSTOM_BG,
  KEY_ACCENT,
  KEY_CUSTOM_ACCENT,
  KEY_CUSTOM_BG,
  KEY_PALETTE,
  KEY_SCHEME,
  PALETTE_IDS,
  type ResolvedTheme,
  type ThemePreference,
} from "./tables";

type Read = (key: string) => string | null;

export function readPreference(read: Read = readStored): ThemePreference {
  const v = read(KEY_SCHEME);
  return v === "light" || v === "dark" ? v : "system";
}

export function readPalette(read: Read = readStored): string {
  const v = read(KEY_PALETTE);
  return v !== null && PALETTE_IDS.includes(v) ? v : "default";
}

export function readCustomBg(read: Read = readStored): string {
  const v = read(KEY_CUSTOM_BG);
  return isValidColor(v) ? v : DEFAULT_CUSTOM_BG;
}

export function readAccentPreset(read: Read = readStored): string {
  const v = read(KEY_ACCENT);
  return v !== null && ACCENT_IDS.includes(v) ? v : "auto";
}

export function readCustomAccent(read: Read = readStored): string {
  const v = read(KEY_CUSTOM_ACCENT);
  return isValidColor(v) ? v : DEFAULT_CUSTOM_ACCENT;
}

function schemeMeta(doc: Document): HTMLMetaElement | null {
  return doc.querySelector('meta[name="color-scheme"]');
}

export function applyThemePreference(preference: ThemePreference, doc: Document = document): void {
  schemeMeta(doc)?.setAttribute("content", preference === "system" ? "light dark" : preference);
  setWindowTheme(preference === "system" ? null : preference).catch(() => undefined);
}

const SURFACE_PROPS = [
  "--bg-canvas",
  "--bg-surface",
  "--bg-elevated",
  "--glass-bg",
  "--text-primary",
  "--text-secondary",
  "--text-muted",
  "--border-subtle",
  "--border-strong",
] as const;
const ACCENT_PROPS = ["--accent", "--accent-text", "--accent-contrast"] as const;

export interface SurfaceAndAccent {
  palette: string;
  customBg: string;
  accentPreset: string;
  customAccent: string;
  resolved: ResolvedTheme;
}

/** The properties set on the root element's own style; null removes one. */
export function surfaceAndAccentStyle(a: SurfaceAndAccent): Record<string, string | null> {
  const out: Record<string, string | null> = {};
  if (a.palette === "custom" && isValidColor(a.customBg)) {
    const c = a.customBg;
    const dark = relativeLuminance(c) < 0.35;
    out["--bg-canvas"] = c;
    out["--bg-surface"] = dark ? colorMix(c, 88, "#ffffff") : colorMix(c, 16, "#ffffff");
    out["--bg-elevated"] = dark ? colorMix(c, 80, "#ffffff") : colorMix(c, 88, "#000000");
    out["--glass-bg"] = colorMix(c, 80, "transparent");
    out["--text-primary"] = dark ? "#ffffff" : "#111114";
    out["--text-secondary"] = dark ? "#d4d4de" : "#33333b";
    out["--text-muted"] = dark ? "#b2b2c2" : "#4b4b56";
    out["--border-subtle"] = dark ? "rgba(255, 255, 255, 0.14)" : "rgba(0, 0, 0, 0.12)";
    out["--border-strong"] = dark ? "rgba(255, 255, 255, 0.24)" : "rgba(0, 0, 0, 0.24)";
  } else {
    for (const p of SURFACE_PROPS) out[p] = null;
  }
  const preset = ACCENT_PRESETS.find((p) => p.id === a.accentPreset);
  if (a.accentPreset === "custom" && isValidColor(a.customAccent)) {
    const accent = a.customAccent;
    const dark =
      a.palette === "custom" ? relativeLuminance(a.customBg) < 0.35 : a.resolved === "dark";
    out["--accent"] = accent;
    out["--accent-text"] = dark ? colorMix(accent, 55, "#ffffff") : colorMix(accent, 85, "#000000");
    out["--accent-contrast"] = relativeLuminance(accent) > 0.42 ? "#090d16" : "#ffffff";
  } else if (preset) {
    const dark = a.resolved === "dark";
    out["--accent"] = dark ? preset.dark : preset.light;
    out["--accent-text"] = dark ? preset.textDark : preset.light;
    out["--accent-contrast"] = dark ? preset.contrastDark : "#ffffff";
  } else {
    for (const p of ACCENT_PROPS) out[p] = null;
  }
  return out;
}

export function applySurfaceAndAccent(
  a: SurfaceAndAccent,
  root: HTMLElement = document.documentElement,
): void {
  root.setAttribute("data-palette", a.palette);
  for (const [prop, value] of Object.entries(surfaceAndAccentStyle(a))) {
    if (value === null) root.style.removeProperty(prop);
    else root.style.setProperty(prop, value);
  }
}
