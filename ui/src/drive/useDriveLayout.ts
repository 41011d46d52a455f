// How the Drive browser is laid out, kept between starts: the list or the
// grid, the split with the local pane (the "drive" tab only) and where its
// divider stands; while the divider is dragged the layout says so.
import { useRef, useState } from "react";
import { useStoredState } from "../lib/useStoredState";
import {
  type DriveMode,
  KEY_SPLIT_RATIO,
  KEY_SPLIT_VIEW,
  KEY_VIEW_MODE,
  parseSplitRatio,
  parseSplitView,
  parseViewMode,
  splitColumns,
} from "./driveModel";

export function useDriveLayout(mode: DriveMode) {
  const [resizing, setResizing] = useState(false);
  const [viewMode, setViewMode] = useStoredState(KEY_VIEW_MODE, parseViewMode);
  const [splitView, setSplitView] = useStoredState(KEY_SPLIT_VIEW, parseSplitView, (on) =>
    on ? "1" : "0",
  );
  const [splitRatio, setSplitRatio] = useStoredState(KEY_SPLIT_RATIO, parseSplitRatio);
  const splitRef = useRef<HTMLDivElement>(null);
  const splitShown = mode === "drive" && splitView;
  const className = [
    "drive-split-layout",
    splitShown ? "is-split" : "is-single",
    resizing ? "is-resizing" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return {
    viewMode,
    setViewMode,
    splitView,
    toggleSplit: () => setSplitView((v) => !v),
    splitShown,
    splitRatio,
    setSplitRatio,
    setResizing,
    splitRef,
    className,
    style: splitShown ? { gridTemplateColumns: splitColumns(splitRatio) } : undefined,
  };
}

export type DriveLayout = ReturnType<typeof useDriveLayout>;
