// The settings being edited: a draft of the stored settings, saved together
// by "Lưu cấu hình" (never before the stored ones have been read, so a default
// never overwrites them), and the download folder chosen in the system's dialog.
import { type FormEvent, useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { AppSettings } from "../api/types";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";

const SUCCESS_CLEAR_MS = 2500;
export const SAVED_TEXT = "Đã lưu và áp dụng cấu hình.";

export function useSettingsDraft(
  settings: AppSettings,
  settingsLoaded: boolean,
  onSettingsUpdated: (s: AppSettings) => void,
) {
  const [draft, setDraft] = useState<AppSettings>(() => ({ ...settings }));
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
    if (savingRef.current || !settingsLoaded) return;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    setSuccess(null);
    try {
      const stored = await commandApi.updateSettings(draft);
      setDraft({ ...stored });
      onSettingsUpdated(stored);
      setSuccess(SAVED_TEXT);
      if (successTimer.current) clearTimeout(successTimer.current);
      successTimer.current = setTimeout(() => setSuccess(null), SUCCESS_CLEAR_MS);
    } catch (err) {
      setError(errorText(err));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const chooseDownloadFolder = async () => {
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

  return { draft, set, save, saving, success, error, chooseDownloadFolder };
}

export type SettingsDraft = ReturnType<typeof useSettingsDraft>;
