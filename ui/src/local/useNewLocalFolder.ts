// A new folder in the open local folder: the dialog's open state, the
// request and its failure; the dialog owns the name being typed, so a new
// opening starts blank. A refused name keeps the dialog open with the
// failure inside it, where the person is looking.
import { useState } from "react";
import { commandApi } from "../api/commandApi";
import { errorText } from "../ipc/bridge";

export function useNewLocalFolder(currentPath: string, reload: () => Promise<void>) {
  const [isOpen, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);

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
  const openAs = (open: boolean) => {
    setError(null);
    setOpen(open);
  };

  return {
    isOpen,
    creating,
    error,
    open: () => openAs(true),
    close: () => openAs(false),
    create,
  };
}

export type NewLocalFolder = ReturnType<typeof useNewLocalFolder>;
