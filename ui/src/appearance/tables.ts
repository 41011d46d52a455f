// Palettes, accent presets and the stored keys of the page's appearance.

export const KEY_SCHEME = "color-scheme";
export const KEY_PALETTE = "tessavon-surface-palette";
export const KEY_CUSTOM_BG = "tessavon-custom-bg";
export const KEY_ACCENT = "tessavon-accent-preset";
export const KEY_CUSTOM_ACCENT = "tessavon-custom-accent";
export const KEY_BRAND = "tessavon-brand-config";

export const DEFAULT_CUSTOM_BG = "#eef4fb";
export const DEFAULT_CUSTOM_ACCENT = "#0369a1";

export type ThemePreference = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export interface SurfacePalette {
  id: string;
  label: string;
  swatchLight: string;
  swatchDark: string;
  accentLight: string;
  accentDark: string;
}

export const SURFACE_PALETTES: readonly SurfacePalette[] = [
  {
    id: "default",
    label: "Mac Mặc định",
    swatchLight: "#f5f5f7",
    swatchDark: "#141417",
    accentLight: "#0062cc",
    accentDark: "#85c7ff",
  },
  {
    id: "slate",
    label: "Xám Bạc",
    swatchLight: "#f1f5f9",
    swatchDark: "#11151c",
    accentLight: "#334155",
    accentDark: "#cbd5e1",
  },
  {
    id: "ocean",
    label: "Xanh Đại dương",
    swatchLight: "#eef5fc",
    swatchDark: "#0f1724",
    accentLight: "#0369a1",
    accentDark: "#7dd3fc",
  },
  {
    id: "teal",
    label: "Xanh Lam ngọc",
    swatchLight: "#eef9f8",
    swatchDark: "#0c191a",
    accentLight: "#0f766e",
    accentDark: "#5eead4",
  },
  {
    id: "emerald",
    label: "Xanh Lục bảo",
    swatchLight: "#eef8f3",
    swatchDark: "#0f1b17",
    accentLight: "#047857",
    accentDark: "#6ee7b7",
  },
  {
    id: "violet",
    label: "Tím Indigo",
    swatchLight: "#f4f2fc",
    swatchDark: "#161324",
    accentLight: "#4f46e5",
    accentDark: "#c7d2fe",
  },
  {
    id: "purple",
    label: "Tím Lavender",
    swatchLight: "#f8f2fc",
    swatchDark: "#1b1224",
    accentLight: "#7e22ce",
    accentDark: "#e9d5ff",
  },
  {
    id: "warm",
    label: "Cát Ấm",
    swatchLight: "#faf6f0",
    swatchDark: "#1c1814",
    accentLight: "#b45309",
    accentDark: "#fde68a",
  },
  {
    id: "rose",
    label: "Hồng San hô",
    swatchLight: "#fcf2f5",
    swatchDark: "#1e1217",
    accentLight: "#be123c",
    accentDark: "#fecdd3",
  },
  {
    id: "midnight",
    label: "Đêm Sâu",
    swatchLight: "#eff4fb",
    swatchDark: "#0a0f1d",
    accentLight: "#1d4ed8",
    accentDark: "#93c5fd",
  },
];

export const PALETTE_IDS: readonly string[] = [...SURFACE_PALETTES.map((p) => p.id), "custom"];

export interface AccentPreset {
  id: string;
  label: string;
  light: string;
  dark: string;
  textDark: string;
  contrastDark: string;
}

export const ACCENT_PRESETS: readonly AccentPreset[] = [
  {
    id: "blue",
    label: "Xanh dương",
    light: "#0062cc",
    dark: "#257bf4",
    textDark: "#85c7ff",
    contrastDark: "#ffffff",
  },
  {
    id: "sky",
    label: "Xanh da trời",
    light: "#0369a1",
    dark: "#0284c7",
    textDark: "#7dd3fc",
    contrastDark: "#ffffff",
  },
  {
    id: "teal",
    label: "Lam ngọc",
    light: "#0f766e",
    dark: "#0d9488",
    textDark: "#5eead4",
    contrastDark: "#ffffff",
  },
  {
    id: "emerald",
    label: "Lục bảo",
    light: "#047857",
    dark: "#059669",
    textDark: "#6ee7b7",
    contrastDark: "#ffffff",
  },
  {
    id: "indigo",
    label: "Indigo",
    light: "#4f46e5",
    dark: "#6366f1",
    textDark: "#c7d2fe",
    contrastDark: "#ffffff",
  },
  {
    id: "purple",
    label: "Tím",
    light: "#7e22ce",
    dark: "#9333ea",
    textDark: "#e9d5ff",
    contrastDark: "#ffffff",
  },
  {
    id: "amber",
    label: "Hổ phách",
    light: "#b45309",
    dark: "#d97706",
    textDark: "#fde68a",
    contrastDark: "#ffffff",
  },
  {
    id: "rose",
    label: "San hô",
    light: "#be123c",
    dark: "#e11d48",
    textDark: "#fecdd3",
    contrastDark: "#ffffff",
  },
];

export const ACCENT_IDS: readonly string[] = ["auto", ...ACCENT_PRESETS.map((a) => a.id), "custom"];

export const BACKGROUND_SWATCHES = [
  "#f5f5f7",
  "#eef5fc",
  "#eef8f3",
  "#f4f2fc",
  "#faf6f0",
  "#fcf2f5",
  "#141417",
  "#0f1724",
  "#0f1b17",
  "#161324",
  "#1c1814",
  "#0b1120",
] as const;

export const ACCENT_SWATCHES = [
  "#0066d6",
  "#0369a1",
  "#0f766e",
  "#047857",
  "#4f46e5",
  "#7e22ce",
  "#b45309",
  "#be123c",
  "#38bdf8",
  "#34d399",
  "#a5b4fc",
  "#fbbf24",
] as const;
