// The view of the signed-in account's Google Drive. The shell keeps one
// instance per tab mounted for the life of the page: "drive" (split with the
// local pane) and "shared" (the four Drive spaces). This file is layout: the
// listing, filters, actions, preview and keys are hooks of their own, put
// together by useDriveBrowser.
import { LocalPane } from "../local";
import { useShareHistory } from "../share/shareModel";
import { ContextMenu } from "./DriveContextMenu";
import { DriveDialogHost } from "./DriveDialogHost";
import { DrivePane } from "./DrivePane";
import { DriveSignedOut } from "./DriveSignedOut";
import { SplitDivider } from "./SplitDivider";
import { type DriveBrowserProps, useDriveBrowser } from "./useDriveBrowser";
import type { CurrentFolderInfo } from "./useDriveListing";
import "./drive.css";

export type { CurrentFolderInfo, DriveBrowserProps };

export function DriveBrowser(props: DriveBrowserProps) {
  const browser = useDriveBrowser(props);
  const history = useShareHistory();
  const { layout, runner, drive, ctx, current, menu } = browser;

  if (!props.authenticated) {
    return (
      <DriveSignedOut
        authKnown={props.authKnown ?? true}
        authBusy={props.authBusy}
        onRequireAuth={props.onRequireAuth}
      />
    );
  }

  return (
    <div ref={layout.splitRef} className={layout.className} style={layout.style}>
      {layout.splitShown && (
        <LocalPane
          targetDriveFolderName={current.name}
          busy={runner.busy}
          isActive={browser.isActive}
          canSyncToDrive={ctx.writable}
          onCurrentPathChange={browser.setLocalPath}
          onUploadPaths={drive.fromLocalPane.uploadPaths}
          onSyncFolder={drive.fromLocalPane.syncFolder}
          syncPairTarget={ctx.writable ? { id: ctx.currentId, name: current.name } : null}
          onSyncPairQueued={drive.fromLocalPane.syncPairQueued}
          onCompressAndUpload={drive.fromLocalPane.compressAndUpload}
        />
      )}
      {layout.splitShown && (
        <SplitDivider
          ratio={layout.splitRatio}
          boxRef={layout.splitRef}
          onRatio={layout.setSplitRatio}
          onResizing={layout.setResizing}
        />
      )}
      <DrivePane
        browser={browser}
        historyCount={history.length}
        onOpenHistory={() => drive.setDialog({ kind: "history" })}
      />
      {menu && (
        <ContextMenu menu={menu} ctx={ctx} ops={drive.ops} onClose={() => browser.setMenu(null)} />
      )}
      <DriveDialogHost browser={browser} history={history} />
    </div>
  );
}
