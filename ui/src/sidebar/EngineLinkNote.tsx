import { Server } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke, listen } from "../ipc/bridge";
import { browserSession, isBrowserPage } from "../ipc/httpTransport";
import { engineLinkText, type EngineInfo } from "./engineLink";
import "./engineLink.css";

/**
 * A quiet line at the bottom of the sidebar while the window is a client of
 * the background service: the engine answers where it runs, and only an
 * engine in another process (the service) answers at all.
 */
export function EngineLinkNote() {
  const [info, setInfo] = useState<EngineInfo | null>(null);
  const [machine, setMachine] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const ask = () =>
      invoke<EngineInfo>("engine_info").then(
        (answer) => {
          if (live) setInfo(answer);
        },
        () => {
          if (live) setInfo(null);
        },
      );
    void ask();
    // Asked again when the link changes: the window may have taken over
    // the engine, or found another one.
    const stop = listen("engine:link", () => void ask());
    if (isBrowserPage())
      void browserSession().then((session) => {
        if (live && session) setMachine(session.machine);
      });
    return () => {
      live = false;
      stop();
    };
  }, []);
  const text = engineLinkText(info, machine);
  if (!text) return null;
  return (
    <p className="engine-link" role="status" title={`pid ${info?.pid ?? "?"}`}>
      <Server size={12} aria-hidden="true" />
      <span>{text}</span>
    </p>
  );
}
