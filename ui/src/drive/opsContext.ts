// What the Drive browser's operations are given, and the few readings every
// operation makes of it: the items it works on, the folder open now, and the
// one action runner it goes through.
import type { DriveFile } from "../api/types";
import { selectedVisible } from "./driveModel";
import type { ActionRunner } from "./useActionRunner";
import type { DriveListing } from "./useDriveListing";

export interface OpsDeps {
  listing: DriveListing;
  visible: readonly DriveFile[];
  runner: ActionRunner;
  localPath: string;
  accountEmail: string | null | undefined;
  authenticated: boolean;
  setError: (text: string | null) => void;
  openPreview: (item: DriveFile) => void;
  closePreview: () => void;
  onRequireAuth: () => void;
  /** Tasks went into the queue: the shell says so, with a way to the queue, and the user stays. */
  onTransfersEnqueued: (message?: string) => void;
  /** Where downloads go: the Settings folder, or a chooser opening there. */
  downloadFolder: { ask: boolean; dir: string };
}

/** Read at the moment an operation runs, never from the render that made it. */
export type LiveDeps = { readonly current: OpsDeps };

export function opsContext(live: LiveDeps) {
  return {
    /** The items given, or else the visible selection. */
    selection: (items?: DriveFile[]) => {
      const d = live.current;
      return items ?? selectedVisible(d.visible, d.listing.selected);
    },
    current: () => {
      const path = live.current.listing.path;
      return path[path.length - 1];
    },
    run: (work: () => Promise<string | void>, onError?: () => void) =>
      live.current.runner.run(work, { onError }),
  };
}
