// The divider between the local pane and the Drive browser: dragged with the
// pointer, moved with the arrow keys, reset to 50/50 with a double click.
import type { KeyboardEvent, PointerEvent as ReactPointerEvent, RefObject } from "react";
import { clampSplitRatio, SPLIT_MAX, SPLIT_MIN } from "./driveModel";
import "./splitDivider.css";

export function SplitDivider(props: {
  ratio: number;
  boxRef: RefObject<HTMLDivElement | null>;
  onRatio: (change: (ratio: number) => number) => void;
  onResizing: (on: boolean) => void;
}) {
  const { ratio, boxRef, onRatio, onResizing } = props;

  const startResize = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    onResizing(true);
    const move = (ev: PointerEvent) => {
      const box = boxRef.current?.getBoundingClientRect();
      if (!box || box.width <= 0) return;
      const next = clampSplitRatio(((ev.clientX - box.left) / box.width) * 100);
      onRatio(() => next);
    };
    const up = () => {
      onResizing(false);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowLeft") {
      e.preventDefault();
      onRatio((r) => clampSplitRatio(r - 2));
    } else if (e.key === "ArrowRight") {
      e.preventDefault();
      onRatio((r) => clampSplitRatio(r + 2));
    }
  };

  return (
    <div
      className="split-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label="Điều chỉnh tỷ lệ chia đôi"
      aria-valuenow={Math.round(ratio)}
      aria-valuemin={SPLIT_MIN}
      aria-valuemax={SPLIT_MAX}
      tabIndex={0}
      title="Kéo để thay đổi độ rộng hai khung (nhấp đúp để cân 50/50)"
      onPointerDown={startResize}
      onDoubleClick={() => onRatio(() => 50)}
      onKeyDown={onKey}
    />
  );
}
