// The update state: a silent check shortly after start, the manual check,
// and download, install and restart.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../ipc/bridge";
import {
  appVersion,
  checkForUpdate,
  downloadAndInstall,
  releaseUpdate,
  restartApp,
  type DownloadEvent,
  type UpdateRecord,
  type UpdateSource,
  updateSource,
} from "../ipc/shell";

export type UpdaterStatus =
  | "idle"
  | "checking"
  | "available"
  | "up-to-date"
  | "downloading"
  | "installing"
  | "error"
  /** This build cannot verify an update (no public key): nothing is checked or offered. */
  | "unavailable";

export const SILENT_CHECK_DELAY_MS = 2500;

export interface UpdaterPlatform {
  version(): Promise<string>;
  check(): Promise<UpdateRecord | null>;
  source?(): Promise<UpdateSource>;
  downloadAndInstall(update: UpdateRecord, onEvent: (e: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
  release?(update: UpdateRecord): Promise<void>;
}

export const shellUpdater: UpdaterPlatform = {
  version: appVersion,
  check: checkForUpdate,
  source: updateSource,
  downloadAndInstall,
  restart: restartApp,
  release: releaseUpdate,
};

export interface Updater {
  currentVersion: string;
  /** The configured update server; null until known. */
  origin: string | null;
  status: UpdaterStatus;
  availableVersion: string | null;
  releaseNotes: string | null;
  releaseDate: string | null;
  progressPct: number;
  error: string | null;
  dismissed: boolean;
  modalOpen: boolean;
  checkForUpdates(manual: boolean): Promise<void>;
  installUpdate(): Promise<void>;
  dismissBanner(): void;
  openModal(): void;
  closeModal(): void;
}

export function useUpdater(platform: UpdaterPlatform = shellUpdater): Updater {
  const [currentVersion, setCurrentVersion] = useState("0.1.0");
  const [status, setStatus] = useState<UpdaterStatus>("idle");
  const [availableVersion, setAvailableVersion] = useState<string | null>(null);
  const [releaseNotes, setReleaseNotes] = useState<string | null>(null);
  const [releaseDate, setReleaseDate] = useState<string | null>(null);
  const [progressPct, setProgressPct] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [modalOpen, setModalOpen] = useState(false);
  const record = useRef<UpdateRecord | null>(null);
  const busy = useRef(false);
  const announced = useRef<string | null>(null);
  const platformRef = useRef(platform);
  const [origin, setOrigin] = useState<string | null>(null);
  // Until the source has answered, a check waits for it.
  const source = useRef<Promise<UpdateSource> | null>(null);
  const sourceOf = () => {
    source.current ??= (
      platformRef.current.source?.() ?? Promise.resolve({ origin: null, canInstall: true })
    ).catch(() => ({ origin: null, canInstall: true }));
    return source.current;
  };

  const checkForUpdates = useCallback(async (manual: boolean) => {
    if (busy.current) return;
    busy.current = true;
    setError(null);
    setStatus("checking");
    try {
      if (!(await sourceOf()).canInstall) {
        setStatus("unavailable");
        return;
      }
      const update = await platformRef.current.check();
      const previous = record.current;
      if (previous && previous !== update)
        platformRef.current.release?.(previous).catch(() => undefined);
      if (update) {
        record.current = update;
        setAvailableVersion(update.version);
        setReleaseNotes(typeof update.body === "string" ? update.body : null);
        setReleaseDate(typeof update.date === "string" ? update.date : null);
        setProgressPct(0);
        setDismissed(false);
        setStatus("available");
        if (manual || update.version !== announced.current) {
          announced.current = update.version;
          setModalOpen(true);
        }
      } else {
        record.current = null;
        setAvailableVersion(null);
        setReleaseNotes(null);
        setReleaseDate(null);
        setStatus(manual ? "up-to-date" : "idle");
      }
    } catch (e) {
      if (manual) {
        setError(errorText(e));
        setStatus("error");
      } else {
        setStatus("idle");
      }
    } finally {
      busy.current = false;
    }
  }, []);

  const installUpdate = useCallback(async () => {
    const update = record.current;
    if (busy.current || !update) return;
    busy.current = true;
    setError(null);
    setProgressPct(0);
    setStatus("downloading");
    let total = 0;
    let received = 0;
    try {
      await platformRef.current.downloadAndInstall(update, (e) => {
        if (e.event === "Started") {
          total = Number(e.data?.contentLength) || 0;
          received = 0;
          setProgressPct(0);
        } else if (e.event === "Progress") {
          received += Number(e.data?.chunkLength) || 0;
          if (total > 0) setProgressPct(Math.min(100, Math.round((received / total) * 100)));
        } else if (e.event === "Finished") {
          setProgressPct(100);
          setStatus("installing");
        }
      });
      // The page ends with the restart, so busy stays set.
      await platformRef.current.restart();
    } catch (e) {
      setError(errorText(e));
      setStatus("error");
      busy.current = false;
    }
  }, []);

  useEffect(() => {
    let alive = true;
    platformRef.current
      .version()
      .then((v) => {
        if (alive && typeof v === "string" && v) setCurrentVersion(v);
      })
      .catch(() => undefined);
    void sourceOf().then((s) => {
      if (!alive) return;
      setOrigin(s.origin);
      if (!s.canInstall) setStatus("unavailable");
    });
    const timer = setTimeout(() => void checkForUpdates(false), SILENT_CHECK_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [checkForUpdates]);

  const dismissBanner = useCallback(() => setDismissed(true), []);
  const openModal = useCallback(() => setModalOpen(true), []);
  const closeModal = useCallback(() => setModalOpen(false), []);

  return useMemo(
    () => ({
      currentVersion,
      origin,
      status,
      availableVersion,
      releaseNotes,
      releaseDate,
      progressPct,
      error,
      dismissed,
      modalOpen,
      checkForUpdates,
      installUpdate,
      dismissBanner,
      openModal,
      closeModal,
    }),
    [
      currentVersion,
      origin,
      status,
      availableVersion,
      releaseNotes,
      releaseDate,
      progressPct,
      error,
      dismissed,
      modalOpen,
      checkForUpdates,
      installUpdate,
      dismissBanner,
      openModal,
      closeModal,
    ],
  );
}
