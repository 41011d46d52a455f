// What the Drive browser's dialogs confirm: a share, a new folder, a rename,
// a move, the trash emptied, a deletion. Each runs through the one action
// runner and closes its dialog when done (or keeps it open with its error).
import { commandApi } from "../api/commandApi";
import type { DriveFile } from "../api/types";
import { copyText } from "../lib/clipboard";
import { toast } from "../lib/toast";
import {
  addToHistory,
  roleLabel,
  shareLinksText,
  type ShareRole,
  updateShareHistory,
} from "../share/shareModel";
import { deletionFailure, deletionToast, renameNeedsRequest, trashInstead } from "./actionModel";
import { type Crumb, friendlyDriveError, listingKey } from "./driveModel";
import { driveListingCache } from "./listingCache";
import { type LiveDeps, opsContext } from "./opsContext";
import type { DriveDialogState } from "./useDriveDialog";
import type { ShareResult } from "./useShareResult";

export function dialogConfirms(
  live: LiveDeps,
  { setDialog, setDialogError }: Pick<DriveDialogState, "setDialog" | "setDialogError">,
  setShareResult: (result: ShareResult) => void,
) {
  const { run } = opsContext(live);
  return {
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
}

/** What the dialogs confirm. */
export type DialogConfirms = ReturnType<typeof dialogConfirms>;
