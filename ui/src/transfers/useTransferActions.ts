// What the queue's buttons do: a row's own action, a share link, the bulk
// actions and the upload pickers, with the screen's one error line. The
// row handler keeps its identity across renders, so memoised rows stay asleep.
import { useCallback, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { TransferTask } from "../api/types";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { copyText } from "../lib/clipboard";
import { toast } from "../lib/toast";
import { useLatest } from "../lib/useLatest";
import { queuedPathCount, showUploadLeftOut } from "../lib/uploadLeftOut";
import { type BulkAction, bulkMessage, chosenPaths, type RowButton } from "./transfersModel";
import { useOutageError } from "../lib/useOutageError";

const BULK_COMMANDS: Record<BulkAction, () => Promise<unknown>> = {
  retry_failed: commandApi.retryFailed,
  resume_interrupted: commandApi.resumeInterrupted,
  pause_all: commandApi.pauseAll,
  resume_all: commandApi.resumeAll,
  cancel_all: commandApi.cancelAll,
  clear_finished: commandApi.clearFinished,
};

export interface TransferActionDeps {
  authenticated: boolean;
  onRequireAuth: () => void;
  onRefresh: () => Promise<void> | void;
}

export function useTransferActions(deps: TransferActionDeps) {
  const live = useLatest(deps);
  const [error, setError] = useOutageError();
  const [bulkRunning, setBulkRunning] = useState<BulkAction | null>(null);
  const [sharingId, setSharingId] = useState<string | null>(null);
  // The row whose share waits for the user's yes: a file becomes public only after it.
  const [shareAsk, setShareAsk] = useState<TransferTask | null>(null);
  // Refs close the gap between a click and the next render: a second click
  // must not start a second run.
  const bulkRef = useRef<BulkAction | null>(null);
  const sharingRef = useRef<string | null>(null);

  const share = useCallback(
    async (task: TransferTask) => {
      const fileId = task.driveFileId;
      if (!fileId || sharingRef.current === task.id) return;
      sharingRef.current = task.id;
      setSharingId(task.id);
      setError(null);
      try {
        const result = await commandApi.createDriveShareLinks([fileId], "reader");
        const url = result?.links?.[0]?.url;
        if (!url) {
          setError("Không tạo được link chia sẻ cho tệp này.");
        } else if (await copyText(url)) {
          toast.success(`Đã sao chép link chia sẻ "${task.fileName}"`);
        } else {
          toast.success(`Đã tạo link chia sẻ: ${url}`);
        }
      } catch (e) {
        setError(errorText(e));
      } finally {
        if (sharingRef.current === task.id) {
          sharingRef.current = null;
          setSharingId(null);
        }
      }
    },
    [setError],
  );

  const rowAction = useCallback(
    async (button: RowButton, task: TransferTask) => {
      if (button === "share") {
        if (task.driveFileId) setShareAsk(task);
        return;
      }
      setError(null);
      try {
        switch (button) {
          case "pause":
            await commandApi.pauseTransfer(task.id);
            break;
          case "resume":
            await commandApi.resumeTransfer(task.id);
            break;
          case "cancel":
            await commandApi.cancelTransfer(task.id);
            break;
          case "remove":
            await commandApi.removeTransfer(task.id);
            // No event tells of a removal.
            await live.current.onRefresh();
            break;
          case "reveal":
            await commandApi.revealInFolder(task.localPath);
            break;
        }
      } catch (e) {
        // A reveal that fails says what did not happen: nothing opened.
        setError(button === "reveal" ? `Không mở được vị trí tệp: ${errorText(e)}` : errorText(e));
      }
    },
    [live, setError],
  );
  const onRowAction = useCallback(
    (button: RowButton, task: TransferTask) => void rowAction(button, task),
    [rowAction],
  );

  const runBulk = useCallback(
    async (action: BulkAction, failedAtClick: number) => {
      if (bulkRef.current !== null) return;
      bulkRef.current = action;
      setBulkRunning(action);
      setError(null);
      try {
        await BULK_COMMANDS[action]();
        await live.current.onRefresh();
        toast.success(bulkMessage(action, failedAtClick));
      } catch (e) {
        setError(errorText(e));
      } finally {
        bulkRef.current = null;
        setBulkRunning(null);
      }
    },
    [live, setError],
  );

  const pickUploads = useCallback(
    async (folders: boolean) => {
      const d = live.current;
      if (!d.authenticated) {
        d.onRequireAuth();
        return;
      }
      setError(null);
      try {
        const paths = chosenPaths(
          await openNativeDialog({
            multiple: true,
            directory: folders,
            title: folders ? "Chọn thư mục tải lên Google Drive" : "Chọn tệp tải lên Google Drive",
          }),
        );
        if (paths.length === 0) return;
        const queued = await commandApi.enqueueUploads(paths, "root");
        showUploadLeftOut(queued);
        const count = queuedPathCount(paths, queued);
        if (count > 0) toast.success(`Đã thêm ${count} mục vào hàng đợi tải lên Drive của tôi`);
        await live.current.onRefresh();
      } catch (e) {
        setError(errorText(e));
      }
    },
    [live, setError],
  );

  const asked = useLatest(shareAsk);
  const confirmShare = useCallback(() => {
    const task = asked.current;
    setShareAsk(null);
    if (task) void share(task);
  }, [asked, share]);

  return {
    error,
    setError,
    bulkRunning,
    sharingId,
    shareAsk,
    setShareAsk,
    confirmShare,
    onRowAction,
    runBulk,
    pickUploads,
  };
}
