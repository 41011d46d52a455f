import { type Dispatch, type SetStateAction, useEffect, useState } from "react";
import { listen } from "../ipc/bridge";
import { engineLinkNeedsReload, isOutageText } from "../ipc/engineLink";

/**
 * A screen's error line that forgets an answer the engine's absence caused
 * ("đang khởi động lại", "không trả lời") once the engine is back; any
 * other error stays until the person or the screen clears it.
 */
export function useOutageError(): [string | null, Dispatch<SetStateAction<string | null>>] {
  const [error, setError] = useState<string | null>(null);
  useEffect(
    () =>
      listen("engine:link", (payload) => {
        if (engineLinkNeedsReload(payload))
          setError((shown) => (shown !== null && isOutageText(shown) ? null : shown));
      }),
    [],
  );
  return [error, setError];
}
