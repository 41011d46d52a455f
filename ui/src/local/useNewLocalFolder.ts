// A new folder in the open local folder: the dialog's open state and the
// request; the dialog owns the name being typed, so a new opening starts
// blank. A refused name keeps the dialog open with the failure in the pane.
import { useState } from "react";
import { commandApi } from "../api/commandApi";
import { errorText } from "../ipc/bridge";

export function useNewLocalFolder(
  currentPath: string,
  setError: (text: string | null) => void,
  reload: () => Promise<void>,
) {
  const [isOpen, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);

  const create = async (typed: string) => {
    const name = typed.trim();
    if (creating || !name || !currentPath) return;
    setCreating(true);
    setError(null);
    try {
      await commandApi.createLocalFolder(currentPath, name);
      setOpen(false);
      await reload();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setCreating(false);
    }
  };

  return { isOpen, creating, open: () => setOpen(true), close: () => setOpen(false), create };
}

export type NewLocalFolder = ReturnType<typeof useNewLocalFolder>;
