// The page's appearance state, shared by the shell and the settings screen.
import { useCallback, useEffect, useMemo, useState } from "react";
import { removeStored, writeStored } from "../lib/storage";
import {
  applySurfaceAndAccent,
  applyThemePreference,
  readAccentPreset,
  readCustomAccent,
  readCustomBg,
  readPalette,
  readPreference,
} from "./apply";
import { isValidColor } from "./color";
import {
  DEFAULT_CUSTOM_ACCENT,
  DEFAULT_CUSTOM_BG,
  KEY_ACCENT,
  KEY_CUSTOM_ACCENT,
  KEY_CUSTOM_BG,
  KEY_PALETTE,
  KEY_SCHEME,
  type ResolvedTheme,
  type ThemePreference,
} from "./tables";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemIsDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

/** The quick button: the other look, or "system" when the system already has it. */
export function quickToggleTarget(
  resolved: ResolvedTheme,
  systemTheme: ResolvedTheme,
): ThemePreference {
  const target: ResolvedTheme = resolved === "dark" ? "light" : "dark";
  return target === systemTheme ? "system" : target;
}

export interface Appearance {
  preference: ThemePreference;
  systemTheme: ResolvedTheme;
  resolved: ResolvedTheme;
  palette: string;
  customBg: string;
  accentPreset: string;
  customAccent: string;
  setPreference(p: ThemePreference): void;
  setPalette(id: string): void;
  setCustomBg(color: string): void;
  setAccentPreset(id: string): void;
  setCustomAccent(color: string): void;
  toggleQuick(): void;
}

export function useAppearance(): Appearance {
  const [preference, setPreferenceState] = useState<ThemePreference>(() => readPreference());
  const [systemTheme, setSystemTheme] = useState<ResolvedTheme>(() =>
    systemIsDark() ? "dark" : "light",
  );
  const [palette, setPaletteState] = useState(() => readPalette());
  const [customBg, setCustomBgState] = useState(() => readCustomBg());
  const [accentPreset, setAccentState] = useState(() => readAccentPreset());
  const [customAccent, setCustomAccentState] = useState(() => readCustomAccent());
  const resolved: ResolvedTheme = preference === "system" ? systemTheme : preference;

  useEffect(() => applyThemePreference(preference), [preference]);
  useEffect(
    () => applySurfaceAndAccent({ palette, customBg, accentPreset, customAccent, resolved }),
    [palette, customBg, accentPreset, customAccent, resolved],
  );

  useEffect(() => {
    let query: MediaQueryList | null = null;
    try {
      query = window.matchMedia(DARK_QUERY);
    } catch {
      query = null;
    }
    const onChange = (e: MediaQueryListEvent) => setSystemTheme(e.matches ? "dark" : "light");
    query?.addEventListener("change", onChange);
    const onStorage = (e: StorageEvent) => {
      switch (e.key) {
        case KEY_SCHEME:
          setPreferenceState(readPreference());
          break;
        case KEY_PALETTE:
          setPaletteState(readPalette());
          break;
        case KEY_CUSTOM_BG:
          setCustomBgState(readCustomBg());
          break;
        case KEY_ACCENT:
          setAccentState(readAccentPreset());
          break;
        case KEY_CUSTOM_ACCENT:
          setCustomAccentState(readCustomAccent());
          break;
        default:
          break;
      }
    };
    window.addEventListener("storage", onStorage);
    return () => {
      query?.removeEventListener("change", onChange);
      window.removeEventListener("storage", onStorage);
    };
  }, []);

  const setPreference = useCallback((p: ThemePreference) => {
    if (p === "system") removeStored(KEY_SCHEME);
    else writeStored(KEY_SCHEME, p);
    setPreferenceState(p);
  }, []);
  const setPalette = useCallback((id: string) => {
    if (id === "default") removeStored(KEY_PALETTE);
    else writeStored(KEY_PALETTE, id);
    setPaletteState(id);
  }, []);
  const setCustomBg = useCallback((color: string) => {
    const c = isValidColor(color) ? color : DEFAULT_CUSTOM_BG;
    writeStored(KEY_CUSTOM_BG, c);
    writeStored(KEY_PALETTE, "custom");
    setCustomBgState(c);
    setPaletteState("custom");
  }, []);
  const setAccentPreset = useCallback((id: string) => {
    if (id === "auto") removeStored(KEY_ACCENT);
    else writeStored(KEY_ACCENT, id);
    setAccentState(id);
  }, []);
  const setCustomAccent = useCallback((color: string) => {
    const c = isValidColor(color) ? color : DEFAULT_CUSTOM_ACCENT;
    writeStored(KEY_CUSTOM_ACCENT, c);
    writeStored(KEY_ACCENT, "custom");
    setCustomAccentState(c);
    setAccentState("custom");
  }, []);
  const toggleQuick = useCallback(() => {
    setPreference(quickToggleTarget(resolved, systemTheme));
  }, [resolved, systemTheme, setPreference]);

  return useMemo(
    () => ({
      preference,
      systemTheme,
      resolved,
      palette,
      customBg,
      accentPreset,
      customAccent,
      setPreference,
      setPalette,
      setCustomBg,
      setAccentPreset,
      setCustomAccent,
      toggleQuick,
    }),
    [
      preference,
      systemTheme,
      resolved,
      palette,
      customBg,
      accentPreset,
      customAccent,
      setPreference,
      setPalette,
      setCustomBg,
      setAccentPreset,
      setCustomAccent,
      toggleQuick,
    ],
  );
}
