// Files dropped onto the window: the overlay while they hover, then an
// upload into the Drive folder open in the Drive tab (else My Drive). Signed
// out, a drop only says why nothing happens: files dropped by accident must
// not start a sign-in in the browser.
import { useEffect, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { TabId } from "../appearance/brand";
import { errorText } from "../ipc/bridge";
import { onDragDrop } from "../ipc/shell";
import { toast } from "../lib/toast";
import { queuedPathCount, showUploadLeftOut } from "../lib/uploadLeftOut";
import { type DriveFolderRef, dropTarget, dropToastText, SIGNED_OUT_DROP_TEXT } from "./shellModel";

export interface WindowDropOptions {
  authenticated: boolean;
  activeTab: TabId;
  currentDriveFolder: DriveFolderRef;
  selectTab: (tab: TabId) => void;
  /** The queue and the status are read again once the drop is queued. */
  reload: () => Promise<void>;
  setError: (text: string) => void;
}

export function useWindowDrops({
  authenticated,
  activeTab,
  currentDriveFolder,
  selectTab,
  reload,
  setError,
}: WindowDropOptions): boolean {
  const [dragging, setDragging] = useState(false);
  // Renewed with the values a drop needs, so a drop always uses the current ones.
  useEffect(
    () =>
      onDragDrop((kind, paths) => {
        if (kind === "enter" || kind === "over") {
          setDragging(true);
          return;
        }
        setDragging(false);
        if (kind !== "drop" || paths.length === 0) return;
        if (!authenticated) {
          toast.info(SIGNED_OUT_DROP_TEXT);
          return;
        }
        const target = dropTarget(activeTab, currentDriveFolder);
        commandApi
          .enqueueUploads(paths, target.id)
          .then((queued) => {
            showUploadLeftOut(queued);
            const count = queuedPathCount(paths, queued);
            // The user stays where the files were dropped; the toast leads to the queue.
            if (count > 0)
              toast.success(dropToastText(count, target.name), {
                label: "Xem hàng đợi",
                run: () => selectTab("transfers"),
              });
            void reload();
          })
          .catch((error) => setError(errorText(error)));
      }),
    [activeTab, authenticated, currentDriveFolder, selectTab, reload, setError],
  );
  return dragging;
}
