// The Drive browser's operations behind the action table and the dialogs,
// each run through the one action runner: the ones that open a dialog or
// change Drive at once are here; what goes into the transfer queue is in
// queueOps, what a dialog confirms in dialogConfirms.
import { commandApi } from "../api/commandApi";
import { useLatest } from "../lib/useLatest";
import { dropFromHistory, type ShareRole, updateShareHistory } from "../share/shareModel";
import { countOf, folderToOpen, shareTargets } from "./actionModel";
import { dialogConfirms } from "./dialogConfirms";
import type { DriveOps } from "./driveActions";
import { type OpsDeps, opsContext } from "./opsContext";
import { queueOps } from "./queueOps";
import { useDriveDialog } from "./useDriveDialog";
import { useShareResult } from "./useShareResult";

export type { DriveDialog } from "./useDriveDialog";
export type { OpsDeps } from "./opsContext";
export type { ShareResult } from "./useShareResult";

export function useDriveOps(deps: OpsDeps) {
  const dialogs = useDriveDialog();
  const { setDialog } = dialogs;
  const share = useShareResult();
  const live = useLatest(deps);
  const { selection, current, run } = opsContext(live);
  const queue = queueOps(live);

  const ops: DriveOps = {
    download: queue.download,
    uploadPicked: queue.uploadPicked,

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
      const targets = shareTargets(items, selection(), current());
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
    createFolder: () => setDialog({ kind: "create" }),
    reload: () => live.current.listing.navigation.reload(),
  };

  return {
    ops,
    confirm: dialogConfirms(live, dialogs, share.setShareResult),
    fromLocalPane: queue.fromLocalPane,
    ...dialogs,
    ...share,
  };
}
