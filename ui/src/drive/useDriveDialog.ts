// The Drive browser's one open dialog (the image preview is kept apart) and
// the failure the new-folder and rename dialogs show inside them, where it
// can be read; opening or closing a dialog clears the last one.
import { useCallback, useState } from "react";
import type { DriveFile } from "../api/types";
import type { ShareRole } from "../share/shareModel";

export type DriveDialog =
  | { kind: "create" }
  | { kind: "rename"; target: DriveFile }
  | { kind: "move"; items: DriveFile[] }
  | { kind: "empty-trash" }
  | { kind: "delete"; items: DriveFile[]; permanent: boolean }
  | { kind: "history" }
  | { kind: "share"; ids: string[]; names: string[]; role: ShareRole }
  | { kind: "download-as"; item: DriveFile };

export function useDriveDialog() {
  const [dialog, setDialogState] = useState<DriveDialog | null>(null);
  const [dialogError, setDialogError] = useState<string | null>(null);
  const setDialog = useCallback((next: DriveDialog | null) => {
    setDialogError(null);
    setDialogState(next);
  }, []);
  return { dialog, dialogError, setDialog, setDialogError };
}

export type DriveDialogState = ReturnType<typeof useDriveDialog>;
