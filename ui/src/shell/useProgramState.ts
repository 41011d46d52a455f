// What the page reads from the program when it starts: the sign-in status,
// the settings, the queue and the statistics; read again after a drop and
// when a finished archive joins the queue.
import { useCallback, useEffect, useState } from "react";
import { commandApi } from "../api/commandApi";
import { type AppSettings, type AuthStatus, DEFAULT_SETTINGS, SIGNED_OUT } from "../api/types";
import { useFollow } from "../lib/eventStore";
import { seedStats } from "../stores/stats";
import { queueAnswered, replaceTasks } from "../stores/transfers";
import { zipStore } from "../stores/zipJobs";

export function useProgramState() {
  const [auth, setAuth] = useState<AuthStatus>(SIGNED_OUT);
  // Until the first status has answered, whether anyone is signed in is not
  // known: no banner asks a signed-in person to sign in meanwhile.
  const [authKnown, setAuthKnown] = useState(false);
  const [settings, setSettings] = useState<AppSettings>(DEFAULT_SETTINGS);
  const [settingsLoaded, setSettingsLoaded] = useState(false);

  const reload = useCallback(async () => {
    try {
      const [a, s, t] = await Promise.all([
        commandApi.getAuthStatus(),
        commandApi.getSettings(),
        commandApi.listTransfers(),
      ]);
      setAuth(a);
      setSettings(s);
      setSettingsLoaded(true);
      replaceTasks(t);
    } catch (error) {
      console.error("Failed to load initial state:", error);
      // Nothing better will come: the queue shows what the events bring.
      queueAnswered();
    }
    setAuthKnown(true);
    try {
      seedStats(await commandApi.getTransferStats());
    } catch (error) {
      console.error("Failed to load the transfer statistics:", error);
    }
  }, []);

  const refreshTransfers = useCallback(async () => {
    try {
      const t = await commandApi.listTransfers();
      replaceTasks(t);
    } catch (error) {
      console.error("Failed to refresh transfers:", error);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  // A finished archive has been handed to the queue: the lists are read again.
  useFollow(zipStore, (payload) => {
    if (payload?.status === "completed") void reload();
  });

  return {
    auth,
    setAuth,
    authKnown,
    settings,
    setSettings,
    settingsLoaded,
    reload,
    refreshTransfers,
  };
}
