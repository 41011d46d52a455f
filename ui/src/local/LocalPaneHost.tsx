// A stand-in for the Drive browser around the local pane: its three actions
// go to My Drive. The Drive browser's split view takes its place.
import { useState } from "react";
import { commandApi } from "../api/commandApi";
import { errorText } from "../ipc/bridge";
import { toast } from "../lib/toast";
import { LocalPane } from "./LocalPane";
import { quoted, syncNotices, type ZipRequest } from "./localModel";

const TARGET = "My Drive";

export function LocalPaneHost({ isActive, signedIn }: { isActive: boolean; signedIn: boolean }) {
  const [busy, setBusy] = useState(false);
  if (!signedIn) return null;

  const onUploadPaths = async (paths: string[]) => {
    if (busy || paths.length === 0) return;
    setBusy(true);
    try {
      await commandApi.enqueueUploads(paths, "root");
      toast.success(`Đã thêm ${paths.length} mục vào hàng đợi tải lên ${quoted(TARGET)}`);
    } catch (failure) {
      toast.error(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const onSyncFolder = async (localDir: string) => {
    const result = await commandApi.syncLocalFolderToDrive(localDir, "root");
    for (const notice of syncNotices(result).notices) toast[notice.kind](notice.text);
  };

  const onCompressAndUpload = async (request: ZipRequest) => {
    if (request.paths.length === 0) return;
    await commandApi.compressAndEnqueueUpload({ ...request, driveParentId: "root" });
  };

  return (
    <div className="local-pane-host">
      <LocalPane
        targetDriveFolderName={TARGET}
        busy={busy}
        isActive={isActive}
        onUploadPaths={onUploadPaths}
        onSyncFolder={onSyncFolder}
        onCompressAndUpload={onCompressAndUpload}
      />
    </div>
  );
}
