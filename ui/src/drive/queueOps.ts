// The Drive browser's operations that put work into the transfer queue:
// downloads (into the Settings folder or one chosen each time), uploads
// picked from a chooser, and what the local pane hands over (paths, a ZIP
// to make and upload, a one-way sync, a sync pair's run).
import { commandApi } from "../api/commandApi";
import type { DriveFile } from "../api/types";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { toast } from "../lib/toast";
import { queuedPathCount, showUploadLeftOut } from "../lib/uploadLeftOut";
import type { ZipRequest } from "../local";
import { showSyncResult } from "../local/syncSummary";
import { chosenFolder, chosenPaths, downloadItems } from "./actionModel";
import { isWritableFolder } from "./driveModel";
import { type LiveDeps, opsContext } from "./opsContext";

export function queueOps(live: LiveDeps) {
  const { selection, current, run } = opsContext(live);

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

  /** Without "ask every time" (null) the back end puts downloads into the Settings folder. */
  const askDownloadFolder = async (): Promise<{ target: string | null } | null> => {
    const d = live.current;
    if (!d.downloadFolder.ask) return { target: null };
    const start = d.downloadFolder.dir;
    try {
      const target = chosenFolder(
        await openNativeDialog({
          directory: true,
          multiple: false,
          ...(start ? { defaultPath: start } : {}),
          title: "Chọn thư mục lưu tệp tải về",
        }),
      );
      return target ? { target } : null;
    } catch (error) {
      d.setError(errorText(error));
      return null;
    }
  };

  const download = async (items?: DriveFile[], exportFormat?: string) => {
    const d = live.current;
    if (d.runner.isBusy()) return;
    const list = selection(items);
    if (list.length === 0) return;
    d.setError(null);
    const where = await askDownloadFolder();
    if (!where) return;
    if (live.current.runner.isBusy()) return;
    await run(async () => {
      const inputs = downloadItems(list).map((input) =>
        exportFormat ? { ...input, exportFormat } : input,
      );
      await commandApi.enqueueDownloads(inputs, where.target);
      // Done with these: the selection does not stay armed for the next action.
      live.current.listing.setSelected(new Set());
      live.current.onTransfersEnqueued(`Đã thêm ${list.length} mục vào hàng đợi tải về`);
    });
  };

  const uploadPicked = async (folders: boolean) => {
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

  return { download, uploadPicked, fromLocalPane };
}
