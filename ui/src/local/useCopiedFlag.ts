// The copy-path button's tick: on for a moment after a copy, restarted by
// another copy, cleared with the pane.
import { useEffect, useRef, useState } from "react";
import { COPIED_FLAG_MS } from "./localModel";

export function useCopiedFlag() {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const flag = () => {
    setOn(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(false);
    }, COPIED_FLAG_MS);
  };
  return { on, flag };
}
