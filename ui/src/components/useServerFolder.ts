// The server picker's data: one folder of the server's upload roots at a
// time, what is ticked in it, and the last failure. A newer request wins
// over one still on its way.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../ipc/bridge";
import { listServerFolder, type ServerFolderListing } from "../ipc/httpTransport";

export function useServerFolder() {
  const [listing, setListing] = useState<ServerFolderListing | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const request = useRef(0);

  const open = useCallback(async (path: string | null) => {
    request.current += 1;
    const mine = request.current;
    setLoading(true);
    setError(null);
    try {
      const next = await listServerFolder(path);
      if (mine !== request.current) return;
      setListing(next);
      setTicked(new Set());
    } catch (e) {
      if (mine === request.current) setError(errorText(e));
    } finally {
      if (mine === request.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void open(null);
    return () => {
      request.current += 1;
    };
  }, [open]);

  const toggle = useCallback((path: string, multiple: boolean) => {
    setTicked((old) => {
      const next = new Set(multiple ? old : []);
      if (old.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  }, []);

  return { listing, loading, error, ticked, open, toggle };
}
