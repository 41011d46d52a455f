// The Drive browser's operations behind the action table and the dialogs,
// each run through the one action runner.
import { useState } from "react";
import { commandApi } from "../api/commandApi";
import type { DriveFile, ShareLink } from "../api/types";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { copyText } from "../lib/clipboard";
import { toast } from "../lib/toast";
import { useLatest } from "../lib/useLatest";
import type { ZipRequest } from "../local";
import { showSyncResult } from "../local/syncSummary";
import { queuedPathCount, showUploadLeftOut } from "../lib/uploadLeftOut";
import {
  chosenFolder,
  chosenPaths,
  countOf,
  deletionFailure,
  deletionToast,
  downloadItems,
  folderToOpen,
  trashInstead,
  renameNeedsRequest,
} from "./actionModel";
import type { DriveOps } from "./driveActions";
import {
  type Crumb,
  friendlyDriveError,
  isSpecialId,
  isWritableFolder,
  listingKey,
  selectedVisible,
} from "./driveModel";
import { driveListingCache } from "./listingCache";
import {
  addToHistory,
  dropFromHistory,
  roleLabel,
  type ShareHistoryEntry,
  shareLinksText,
  type ShareRole,
  updateShareHistory,
} from "../share/shareModel";
import type { ActionRunner } from "./useActionRunner";
import type { DriveListing } from "./useDriveListing";

export interface ShareResult {
  links: ShareLink[];
  copied: boolean;
}

/** The browser's one open dialog (the image preview is kept apart). */
export type DriveDialog =
  | { kind: "create" }
  | { kind: "rename"; target: DriveFile }
  | { kind: "move"; items: DriveFile[] }
  | { kind: "empty-trash" }
  | { kind: "delete"; items: DriveFile[]; permanent: boolean }
  | { kind: "history" }
  | { kind: "share"; ids: string[]; names: string[]; role: ShareRole }
  | { kind: "download-as"; item: DriveFile };

export interface OpsDeps {
  listing: DriveListing;
  visible: readonly DriveFile[];
  runner: ActionRunner;
  localPath: string;
  accountEmail: string | null | undefined;
  authenticated: boolean;
  setError: (text: string | null) => void;
  openPreview: (item: DriveFile) => void;
  closePreview: () => void;
  onRequireAuth: () => void;
  /** Tasks went into the queue: the shell says so, with a way to the queue, and the user stays. */
  onTransfersEnqueued: (message?: string) => void;
  /** Where downloads go: the Settings folder, or a chooser opening there. */
  downloadFolder: { ask: boolean; dir: string };
}

export function useDriveOps(deps: OpsDeps) {
  const [dialog, setDialogState] = useState<DriveDialog | null>(null);
  // The new-folder and rename dialogs show their own failures inside them,
  // where they can be read; opening or closing a dialog clears the last one.
  const [dialogError, setDialogError] = useState<string | null>(null);
  const setDialog = (next: DriveDialog | null) => {
    setDialogError(null);
    setDialogState(next);
  };
  const [shareResult, setShareResult] = useState<ShareResult | null>(null);
  const live = useLatest(deps);

  const selection = (items?: DriveFile[]) => {
    const d = live.current;
    return items ?? selectedVisible(d.visible, d.listing.selected);
  };
  const current = () => {
    const path = live.current.listing.path;
    return path[path.length - 1];
  };
  const run = (work: () => Promise<string | void>, onError?: () => void) =>
    live.current.runner.run(work, { onError });

  const uploadPaths = async (paths: string[]) => {
    const folder = current();
    await run(async () => {
      const queued = await commandApi.enqueueUploads(paths, folder.id);
      showUploadLeftOut(queued);
      const count = queuedPathCount(paths, queued);
      if (count > 0)
        live.current.onTransfersEnqueued(
          `Đã thêm ${count} mục vào hàng đợi tải lên "${folder.name}"`,
        );
    });
  };

  const ops: DriveOps = {
    download: async (items, exportFormat) => {
      const d = live.current;
      if (d.runner.isBusy()) return;
      const list = selection(items);
      if (list.length === 0) return;
      d.setError(null);
      // Without "ask every time" the back end puts them into the Settings folder.
      let target: string | null = null;
      if (d.downloadFolder.ask) {
        const start = d.downloadFolder.dir;
        try {
          target = chosenFolder(
            await openNativeDialog({
              directory: true,
              multiple: false,
              ...(start ? { defaultPath: start } : {}),
              title: "Chọn thư mục lưu tệp tải về",
            }),
          );
        } catch (error) {
          d.setError(errorText(error));
          return;
        }
        if (!target) return;
      }
      if (live.current.runner.isBusy()) return;
      await run(async () => {
        const inputs = downloadItems(list).map((input) =>
          exportFormat ? { ...input, exportFormat } : input,
        );
        await commandApi.enqueueDownloads(inputs, target);
        // Done with these: the selection does not stay armed for the next action.
        live.current.listing.setSelected(new Set());
        live.current.onTransfersEnqueued(`Đã thêm ${list.length} mục vào hàng đợi tải về`);
      });
    },

    restore: (items) => {
      if (live.current.runner.isBusy()) return;
      const list = selection(items);
      if (list.length === 0) return;
      void run(async () => {
        const answer = await commandApi.restoreDriveFiles(list.map((f) => f.id));
        live.current.listing.withoutIds(list.map((f) => f.id));
        return `Đã khôi phục ${countOf(answer, list.length)} mục từ Thùng rác`;
      });
    },

    askEmptyTrash: () => setDialog({ kind: "empty-trash" }),

    askDeletion: (items) => {
      const d = live.current;
      if (d.runner.isBusy()) return;
      const list = selection(items);
      if (list.length === 0) return;
      d.closePreview();
      d.setError(null);
      setDialog({ kind: "delete", items: list, permanent: d.listing.currentId === "trash" });
    },

    // Nothing becomes public before the person has said yes once, in the dialog.
    share: (items, role: ShareRole = "reader") => {
      const d = live.current;
      if (d.runner.isBusy() || d.runner.isSharing()) return;
      let targets: { id: string; name: string }[];
      if (items) targets = items;
      else {
        const chosen = selection();
        if (chosen.length > 0) targets = chosen;
        else if (!isSpecialId(d.listing.currentId)) targets = [current()];
        else targets = [];
      }
      if (targets.length === 0) return;
      d.setError(null);
      setDialog({
        kind: "share",
        ids: targets.map((t) => t.id),
        names: targets.map((t) => t.name),
        role,
      });
    },

    revoke: (items) => {
      if (live.current.runner.isBusy() || items.length === 0) return;
      void run(async () => {
        const ids = items.map((f) => f.id);
        const answer = await commandApi.revokeDriveShareLinks(ids);
        updateShareHistory((h) => dropFromHistory(h, ids));
        return `Đã thu hồi quyền chia sẻ công khai của ${countOf(answer, ids.length)} mục`;
      });
    },

    rename: (item) => {
      live.current.setError(null);
      setDialog({ kind: "rename", target: item });
    },

    move: (items) => {
      if (items.length === 0 || live.current.runner.isBusy()) return;
      live.current.setError(null);
      setDialog({ kind: "move", items });
    },

    downloadAs: (item) => {
      if (live.current.runner.isBusy()) return;
      live.current.setError(null);
      setDialog({ kind: "download-as", item });
    },

    openFolder: (item) => live.current.listing.navigation.openFolder(folderToOpen(item)),
    preview: (item) => live.current.openPreview(item),

    uploadPicked: async (folders) => {
      const d = live.current;
      if (d.runner.isBusy()) return;
      d.setError(null);
      let paths: string[];
      try {
        paths = chosenPaths(await openNativeDialog({ directory: folders, multiple: true }));
      } catch (error) {
        d.setError(errorText(error));
        return;
      }
      if (paths.length === 0 || live.current.runner.isBusy()) return;
      await uploadPaths(paths);
    },

    createFolder: () => setDialog({ kind: "create" }),
    reload: () => live.current.listing.navigation.reload(),
  };

  /** What the dialogs confirm. */
  const confirm = {
    share: (ids: string[], role: ShareRole) => {
      if (live.current.runner.isBusy() || live.current.runner.isSharing()) return;
      setDialog(null);
      void live.current.runner.run(
        async () => {
          const result = await commandApi.createDriveShareLinks(ids, role);
          const links = Array.isArray(result?.links) ? result.links : [];
          const failed = Array.isArray(result?.failed) ? result.failed : [];
          let done: string | void = undefined;
          if (links.length > 0) {
            const copied = await copyText(shareLinksText(links));
            setShareResult({ links, copied });
            const now = Date.now();
            updateShareHistory((h) => addToHistory(h, links, role, now));
            if (copied)
              done = `Đã sao chép ${links.length} link chia sẻ (${roleLabel(role)}) vào bộ nhớ tạm`;
            else toast.info(`Đã tạo ${links.length} link chia sẻ công khai`);
          }
          if (failed.length > 0)
            live.current.setError(
              `Không thể tạo link chia sẻ cho ${failed.length} mục: ${String(failed[0])}`,
            );
          // Done with these: the selection does not stay armed for the next action.
          live.current.listing.setSelected(new Set());
          return done;
        },
        { lock: "sharing" },
      );
    },

    createFolder: (name: string) =>
      live.current.runner.run(
        async () => {
          const folderId = live.current.listing.currentId;
          await commandApi.createDriveFolder(name, folderId);
          setDialog(null);
          toast.success(`Đã tạo thư mục "${name}"`);
          await live.current.listing.loadFolder(live.current.listing.currentId, null, true);
        },
        { showError: setDialogError },
      ),

    rename: (target: DriveFile, text: string) => {
      if (live.current.runner.isBusy()) return;
      if (!renameNeedsRequest(target.name, text)) {
        setDialog(null);
        return;
      }
      void live.current.runner.run(
        async () => {
          const renamed = await commandApi.renameDriveFile(target.id, text.trim());
          live.current.listing.replaceFile(renamed);
          setDialog(null);
          return `Đã đổi tên thành "${renamed.name}"`;
        },
        { showError: setDialogError },
      );
    },

    move: (items: DriveFile[], target: Crumb) => {
      if (items.length === 0) return;
      void run(async () => {
        const answer = await commandApi.moveDriveFiles(
          items.map((f) => f.id),
          target.id,
        );
        const moved = Array.isArray(answer) ? (answer as DriveFile[]) : items;
        if (target.id !== live.current.listing.currentId)
          live.current.listing.withoutIds(moved.map((f) => f.id));
        setDialog(null);
        return `Đã di chuyển ${moved.length} mục tới "${target.name}"`;
      });
    },

    emptyTrash: () =>
      run(
        async () => {
          await commandApi.emptyDriveTrash();
          driveListingCache.delete(listingKey(live.current.accountEmail, "trash"));
          live.current.listing.clearListing();
          setDialog(null);
          return "Đã dọn sạch Thùng rác Google Drive";
        },
        () => setDialog(null),
      ),

    deletion: (items: DriveFile[], permanent: boolean) => {
      if (items.length === 0) return;
      const removing = live.current.listing.path[0].id === "shared-with-me";
      void run(
        async () => {
          const ids = items.map((f) => f.id);
          const result = removing
            ? await commandApi.removeSharedDriveFiles(ids, live.current.accountEmail ?? null)
            : await commandApi.deleteDriveFiles(ids, permanent);
          const deleted = Array.isArray(result?.deletedIds) ? result.deletedIds : [];
          const failed = Array.isArray(result?.failed) ? result.failed : [];
          if (deleted.length > 0) {
            live.current.listing.withoutIds(deleted);
            toast.success(deletionToast(deleted.length, removing, permanent));
          }
          const trashable = trashInstead(result, items);
          if (trashable.length > 0) {
            // The role may trash what it may not delete for good: offered at once.
            setDialog({ kind: "delete", items: trashable, permanent: false });
            live.current.setError(
              `Vai trò của bạn không cho xóa vĩnh viễn ${trashable.length} mục; có thể chuyển chúng vào Thùng rác.`,
            );
            return;
          }
          setDialog(null);
          if (failed.length > 0)
            live.current.setError(
              deletionFailure(failed.length, friendlyDriveError(String(failed[0])), removing),
            );
        },
        () => setDialog(null),
      );
    },
  };

  /** What the local pane hands over. */
  const fromLocalPane = {
    uploadPaths: async (paths: string[]) => {
      if (live.current.runner.isBusy() || paths.length === 0) return;
      live.current.setError(null);
      await uploadPaths(paths);
    },
    compressAndUpload: async (job: ZipRequest) => {
      if (job.paths.length === 0) return;
      live.current.setError(null);
      try {
        await commandApi.compressAndEnqueueUpload({
          ...job,
          driveParentId: live.current.listing.currentId,
        });
      } catch (error) {
        const text = errorText(error);
        live.current.setError(text);
        throw text;
      }
    },
    syncFolder: async (localDir: string) => {
      const d = live.current;
      if (!d.authenticated) {
        d.onRequireAuth();
        return;
      }
      if (!isWritableFolder(d.listing.currentId)) {
        toast.info("Hãy mở một thư mục trong Drive của tôi hoặc Bộ nhớ dùng chung để đồng bộ lên.");
        return;
      }
      const result = await commandApi.syncLocalFolderToDrive(localDir, d.listing.currentId);
      showSyncResult(result);
      if (Number(result?.queuedCount ?? 0) > 0) live.current.onTransfersEnqueued();
    },
    syncPairQueued: () => live.current.onTransfersEnqueued(),
  };

  const copyShareResult = async () => {
    if (!shareResult) return;
    const copied = await copyText(shareLinksText(shareResult.links));
    setShareResult((r) => (r ? { ...r, copied } : r));
  };

  const copyHistoryEntry = async (entry: ShareHistoryEntry) => {
    if (await copyText(entry.url)) toast.success(`Đã sao chép link "${entry.name}"`);
  };
  const clearHistory = () => updateShareHistory(() => []);

  return {
    ops,
    copyHistoryEntry,
    clearHistory,
    confirm,
    fromLocalPane,
    dialog,
    dialogError,
    setDialog,
    shareResult,
    setShareResult,
    copyShareResult,
  };
}
