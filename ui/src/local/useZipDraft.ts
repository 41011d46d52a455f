// The ZIP-and-upload dialog's draft: whether it is open, the name it opens
// with, the level and the keep flag (kept for the next opening), and the hand
// over of the job, during which the dialog stays to show the answer.
import { useState } from "react";
import type { LocalFileEntry } from "../api/types";
import { errorText } from "../ipc/bridge";
import { type CompressionLevel, defaultArchiveName, type ZipRequest } from "./localModel";

export interface ZipDraftOptions {
  /** Another action runs: nothing is zipped meanwhile. */
  busy: boolean;
  /** The entries the archive takes, read when the dialog opens and when it is sent. */
  chosen: () => LocalFileEntry[];
  currentPath: string;
  onCompressAndUpload: (request: ZipRequest) => Promise<void>;
  setError: (text: string | null) => void;
  /** The job was handed over. */
  onSent: () => void;
}

export function useZipDraft(options: ZipDraftOptions) {
  const { busy, chosen, currentPath, setError } = options;
  const [openedWith, setOpenedWith] = useState<string | null>(null);
  const [level, setLevel] = useState<CompressionLevel>("balanced");
  const [keepLocalCopy, setKeepLocalCopy] = useState(false);
  const [zipping, setZipping] = useState(false);

  const open = () => {
    if (busy || zipping) return;
    const entries = chosen();
    if (entries.length === 0) return;
    setError(null);
    setOpenedWith(defaultArchiveName(entries, currentPath));
  };

  const submit = async (archiveName: string) => {
    const entries = chosen();
    const name = archiveName.trim();
    if (busy || zipping || !name || entries.length === 0) return;
    setZipping(true);
    setError(null);
    try {
      await options.onCompressAndUpload({
        paths: entries.map((e) => e.path),
        archiveName: name,
        compressionLevel: level,
        keepLocalCopy,
        ...(currentPath ? { localDir: currentPath } : {}),
      });
      setOpenedWith(null);
      options.onSent();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setZipping(false);
    }
  };

  return {
    /** The name the open dialog started with; null while it is closed. */
    openedWith,
    level,
    setLevel,
    keepLocalCopy,
    setKeepLocalCopy,
    zipping,
    open,
    close: () => setOpenedWith(null),
    submit,
  };
}

export type ZipDraft = ReturnType<typeof useZipDraft>;
