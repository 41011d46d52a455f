// The Drive browser's dialogs: the one open dialog of useDriveDialog and the
// picture preview, each on the shared Modal, confirming through the
// operations.
import { useCallback } from "react";
import { ShareConfirmDialog } from "../share/ShareConfirmDialog";
import type { ShareHistoryEntry } from "../share/shareModel";
import { DownloadAsDialog } from "./DownloadAsDialog";
import {
  CreateFolderDialog,
  DeleteDialog,
  EmptyTrashDialog,
  MoveDialog,
  PreviewDialog,
  RenameDialog,
  ShareHistoryDialog,
} from "./DriveDialogs";
import type { DriveBrowserState } from "./useDriveBrowser";

export function DriveDialogHost({
  browser,
  history,
}: {
  browser: DriveBrowserState;
  history: readonly ShareHistoryEntry[];
}) {
  const { runner, drive, previewing } = browser;
  const { ops, confirm, dialog, setDialog } = drive;
  const closeDialog = useCallback(() => setDialog(null), [setDialog]);
  return (
    <>
      {dialog?.kind === "create" && (
        <CreateFolderDialog
          busy={runner.busy}
          error={drive.dialogError}
          onSubmit={(name) => void confirm.createFolder(name)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "rename" && (
        <RenameDialog
          target={dialog.target}
          busy={runner.busy}
          error={drive.dialogError}
          onSubmit={(text) => confirm.rename(dialog.target, text)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "move" && (
        <MoveDialog
          items={dialog.items}
          busy={runner.busy}
          onError={browser.setError}
          onSubmit={(target) => confirm.move(dialog.items, target)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "empty-trash" && (
        <EmptyTrashDialog
          busy={runner.busy}
          onConfirm={() => void confirm.emptyTrash()}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "delete" && (
        <DeleteDialog
          items={dialog.items}
          permanent={dialog.permanent}
          removeShared={browser.listing.path[0].id === "shared-with-me"}
          busy={runner.busy}
          onPermanentChange={(permanent) => setDialog({ ...dialog, permanent })}
          onConfirm={() => confirm.deletion(dialog.items, dialog.permanent)}
          onClose={closeDialog}
        />
      )}
      {previewing && (
        <PreviewDialog
          target={previewing}
          list={browser.previewable}
          busy={runner.busy}
          onNavigate={browser.setPreviewing}
          onDelete={(item) => ops.askDeletion([item])}
          onDownload={(item) => ops.download([item])}
          onClose={browser.closePreview}
        />
      )}
      {dialog?.kind === "share" && (
        <ShareConfirmDialog
          names={dialog.names}
          role={dialog.role}
          busy={runner.busy || runner.sharing}
          onConfirm={() => confirm.share(dialog.ids, dialog.role)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "download-as" && (
        <DownloadAsDialog
          item={dialog.item}
          onConfirm={(format) => {
            closeDialog();
            ops.download([dialog.item], format);
          }}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === "history" && (
        <ShareHistoryDialog
          history={history}
          busy={runner.busy}
          onCopy={(entry) => void drive.copyHistoryEntry(entry)}
          onRevoke={(entry) => ops.revoke([{ id: entry.fileId, name: entry.name }])}
          onClear={drive.clearHistory}
          onClose={closeDialog}
        />
      )}
    </>
  );
}
