import { useEffect, useState } from "react";
import { listen } from "../ipc/bridge";
import { engineLinkNeedsReload } from "../ipc/engineLink";
import { type EngineLinkNotice, engineLinkNotice } from "./engineLinkModel";
import "./engineLinkBanner.css";

/** How long the notice that the engine is back stays. */
const PASSING_NOTICE_MS = 8000;

/**
 * A banner while the background service this window is attached to is away,
 * and a short notice when it is back or when the window took over its work.
 * `onBack` reads the page's state again: events may have been missed.
 */
export function EngineLinkBanner({ onBack }: { onBack: () => void }) {
  const [notice, setNotice] = useState<EngineLinkNotice | null>(null);
  useEffect(
    () =>
      listen("engine:link", (payload) => {
        setNotice(engineLinkNotice(payload));
        if (engineLinkNeedsReload(payload)) onBack();
      }),
    [onBack],
  );
  useEffect(() => {
    if (!notice || notice.lasting) return;
    const timer = window.setTimeout(() => setNotice(null), PASSING_NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);
  if (!notice) return null;
  return (
    <div className={`error-banner engine-link-banner is-${notice.tone}`} role="status">
      <span>{notice.text}</span>
      {!notice.lasting && (
        <button type="button" className="btn btn-ghost btn-xs" onClick={() => setNotice(null)}>
          Đóng
        </button>
      )}
    </div>
  );
}
