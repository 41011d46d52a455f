// The transfer queue: the link card and the chart above, the status tabs
// and filters, and the windowed queue itself.
import { useCallback, useMemo, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { AppSettings } from "../api/types";
import { errorText } from "../ipc/bridge";
import { useEventStore } from "../lib/eventStore";
import { toast } from "../lib/toast";
import { transferStore, useQueueListed } from "../stores/transfers";
import { ErrorMessage } from "../components/ErrorMessage";
import { ShareConfirmDialog } from "../share/ShareConfirmDialog";
// Before the parts: their sheets must follow the frame's rules (the list's own
// flex overrides what the layout gives each of its children).
import "./transfers.css";
import { CancelAllDialog } from "./CancelAllDialog";
import { LinkCard } from "./LinkCard";
import { type QueueFilterState, QueueFilterBar } from "./QueueFilterBar";
import { QueueList } from "./QueueList";
import { QueueSummary } from "./QueueSummary";
import { QueueToolbar } from "./QueueToolbar";
import {
  type BulkAction,
  countTasks,
  DEFAULT_SORT,
  type FilterTab,
  filterAndSort,
  parseSpeedChoice,
  speedLimitToast,
} from "./transfersModel";
import { useOverviewFold } from "./useOverviewFold";
import { SyncConflictNotice } from "./SyncConflictNotice";
import { useTransferActions } from "./useTransferActions";

export interface TransfersScreenProps {
  isDragging: boolean;
  authenticated: boolean;
  /** How many Google accounts are signed in: with more than one, rows name theirs. */
  accountCount: number;
  settings: AppSettings;
  /** The stored settings have answered; until then nothing may save them. */
  settingsLoaded: boolean;
  onSettingsChange: (settings: AppSettings) => void;
  onRequireAuth: () => void;
  onRefresh: () => Promise<void> | void;
  /** Opens the sync pairs' dialog where it lives (the conflict notice's button). */
  onOpenSyncPairs?: () => void;
}

export function TransfersScreen(props: TransfersScreenProps) {
  const { settings, settingsLoaded, onSettingsChange } = props;
  const tasks = useEventStore(transferStore);
  // Until the first listing answers, an empty store is not an empty queue.
  const listed = useQueueListed();
  const [tab, setTab] = useState<FilterTab>("all");
  const [filters, setFilters] = useState<QueueFilterState>({
    direction: "all",
    search: "",
    sort: DEFAULT_SORT,
  });
  const [confirmOpen, setConfirmOpen] = useState(false);
  const layoutRef = useRef<HTMLElement>(null);
  const actions = useTransferActions(props);
  const { setError, runBulk, pickUploads } = actions;

  const counters = useMemo(() => countTasks(tasks), [tasks]);
  const shown = useMemo(() => filterAndSort(tasks, { tab, ...filters }), [tasks, tab, filters]);
  const fold = useOverviewFold(layoutRef, shown.length);

  const saveSettings = async (next: AppSettings, message: string) => {
    setError(null);
    try {
      onSettingsChange(await commandApi.updateSettings(next));
      toast.info(message);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const chooseSpeed = (raw: string) => {
    if (!settingsLoaded) return;
    const v = parseSpeedChoice(raw);
    void saveSettings({ ...settings, speedLimitMbps: v }, speedLimitToast(v));
  };
  const toggleAwake = () => {
    if (!settingsLoaded) return;
    const next = settings.keepAwake === false;
    void saveSettings(
      { ...settings, keepAwake: next },
      next ? "Đã bật chống ngủ máy khi truyền tải" : "Đã tắt chống ngủ máy khi truyền tải",
    );
  };
  const onBulk = (action: BulkAction) =>
    action === "cancel_all" ? setConfirmOpen(true) : void runBulk(action, counters.onlyFailed);
  const onPick = useCallback((folders: boolean) => void pickUploads(folders), [pickUploads]);

  return (
    <section ref={layoutRef} className="transfer-queue-layout" aria-label="Hàng đợi truyền tải">
      {actions.error && (
        <div className="error-banner transfers-error" role="alert">
          <ErrorMessage error={actions.error} />
          <button type="button" className="btn btn-ghost btn-xs" onClick={() => setError(null)}>
            Đóng
          </button>
        </div>
      )}

      <SyncConflictNotice onOpenPairs={props.onOpenSyncPairs} />
      <div className={fold.folded ? "transfers-overview is-folded" : "transfers-overview"}>
        <LinkCard
          folded={fold.folded}
          isDragging={props.isDragging}
          authenticated={props.authenticated}
          settings={settings}
          onRequireAuth={props.onRequireAuth}
          onRefresh={props.onRefresh}
          onPickUploads={onPick}
        />
        <QueueSummary
          tasks={tasks}
          folded={fold.folded}
          short={fold.short}
          onFold={fold.setFolded}
        />
      </div>

      {listed && (
        <QueueToolbar
          tab={tab}
          onTab={setTab}
          counters={counters}
          bulkRunning={actions.bulkRunning}
          onBulk={onBulk}
          shownCount={shown.length}
          totalCount={tasks.length}
        />
      )}
      <QueueFilterBar
        filters={filters}
        onFilters={setFilters}
        settings={settings}
        settingsLoaded={settingsLoaded}
        onSpeed={chooseSpeed}
        onToggleAwake={toggleAwake}
      />

      {listed ? (
        <QueueList
          shown={shown}
          sharingId={actions.sharingId}
          showAccounts={props.accountCount > 1}
          onAction={actions.onRowAction}
          onPickUploads={onPick}
        />
      ) : (
        <div className="transfer-queue-scroll" aria-busy="true" />
      )}

      {actions.shareAsk && (
        <ShareConfirmDialog
          names={[actions.shareAsk.fileName]}
          role="reader"
          busy={actions.sharingId !== null}
          onClose={() => actions.setShareAsk(null)}
          onConfirm={actions.confirmShare}
        />
      )}
      <CancelAllDialog
        open={confirmOpen}
        count={counters.active}
        busy={actions.bulkRunning !== null}
        onClose={() => setConfirmOpen(false)}
        onConfirm={() => void runBulk("cancel_all", counters.onlyFailed)}
      />
    </section>
  );
}
