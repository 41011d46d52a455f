// When the whole queue has finished: a toast, and a desktop notification
// unless the settings turned it off (asked for once, never forced).
import { useEffect } from "react";
import type { AppSettings } from "../api/types";
import { listen } from "../ipc/bridge";
import { useLatest } from "../lib/useLatest";
import { toast } from "../lib/toast";

export function useQueueFinishedNotice(settings: AppSettings) {
  const settingsRef = useLatest(settings);
  useEffect(
    () =>
      listen("transfer:queue_finished", () => {
        toast.success("Tất cả tác vụ truyền tải đã hoàn tất!");
        if (settingsRef.current.notifyOnComplete === false || typeof Notification === "undefined")
          return;
        const show = () => {
          try {
            new Notification("Tessavon — Hoàn tất truyền tải", {
              body: "Tất cả tệp trong hàng đợi tải lên và tải về đã hoàn tất.",
            });
          } catch {
            // a refused notification changes nothing
          }
        };
        try {
          if (Notification.permission === "granted") show();
          else if (Notification.permission === "default")
            void Notification.requestPermission()
              .then((p) => p === "granted" && show())
              .catch(() => undefined);
        } catch {
          // ignored
        }
      }),
    [settingsRef],
  );
}
