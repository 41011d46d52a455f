// The Transfers, Drive and Shared screens are regions of their own tabs
// here; their contents come with the file screens.
import type { TransferTask } from "../api/types";
import type { TabId } from "../appearance/brand";
import type { BandwidthPoint } from "./shellModel";

export interface PlaceholderScreenProps {
  tab: Exclude<TabId, "settings">;
  tasks?: TransferTask[];
  history?: BandwidthPoint[];
  onRefresh?: () => void;
}

export function PlaceholderScreen({ tab, tasks }: PlaceholderScreenProps) {
  return (
    <section
      className={`screen-region screen-${tab}`}
      data-screen={tab}
      data-task-count={tasks?.length ?? 0}
    >
      {tab === "transfers" && <div className="transfer-queue-scroll" />}
      {tab !== "transfers" && <div className="drive-table-wrap" />}
    </section>
  );
}
