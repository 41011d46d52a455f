import {
  Coffee,
  Eraser,
  FolderDown,
  FolderUp,
  Gauge,
  Link2,
  Loader2,
  Pause,
  Play,
  RotateCcw,
  Search,
  Upload,
  UploadCloud,
  X,
} from "lucide-react";
import { useEventStore } from "../lib/eventStore";
import { statsStore } from "../stores/stats";
import { transferStore } from "../stores/transfers";
import { type FormEvent, type ReactNode, useMemo, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { AppSettings, TransferTask } from "../api/types";
import { errorText } from "../ipc/bridge";
import { openNativeDialog } from "../ipc/shell";
import { formatBytes } from "../lib/format";
import { toast } from "../lib/toast";
import { useProgressiveList } from "../lib/useProgressiveList";
import { BandwidthChart } from "./BandwidthChart";
import { CancelAllDialog } from "./CancelAllDialog";
import { copyText } from "../lib/clipboard";
import { TransferRow } from "./TransferRow";
import {
  type BulkAction,
  BULK_ORDER,
  bulkDisabled,
  bulkLabel,
  bulkMessage,
  chosenPaths,
  countTasks,
  DEFAULT_SORT,
  type DirectionFilter,
  type FilterTab,
  filterAndSort,
  filtersSet,
  parseSpeedChoice,
  PROGRESSIVE_THRESHOLD,
  type RowButton,
  type SortKey,
  speedLimitOptions,
  speedLimitToast,
  timeLeft,
  timeLeftTexts,
  totalProgress,
} from "./transfersModel";
import "./transfers.css";
import { ErrorMessage } from "../components/ErrorMessage";
import { ShareConfirmDialog } from "../drive/ShareConfirmDialog";

export interface TransfersScreenProps {
  isDragging: boolean;
  authenticated: boolean;
  settings: AppSettings;
  /** The stored settings have answered; until then nothing may save them. */
  settingsLoaded: boolean;
  onSettingsChange: (settings: AppSettings) => void;
  onRequireAuth: () => void;
  onRefresh: () => Promise<void> | void;
}

const FILTER_TABS: readonly { id: FilterTab; label: string }[] = [
  { id: "all", label: "Tất cả" },
  { id: "active", label: "Đang xử lý" },
  { id: "completed", label: "Hoàn tất" },
  { id: "failed", label: "Lỗi / Hủy" },
];

const BULK_COMMANDS: Record<BulkAction, () => Promise<unknown>> = {
  retryFailed: commandApi.retryFailed,
  pauseAll: commandApi.pauseAll,
  resumeAll: commandApi.resumeAll,
  cancelAll: commandApi.cancelAll,
  clearFinished: commandApi.clearFinished,
};

const BULK_ICONS: Record<BulkAction, ReactNode> = {
  retryFailed: <RotateCcw size={15} />,
  pauseAll: <Pause size={15} />,
  resumeAll: <Play size={15} />,
  cancelAll: <X size={15} />,
  clearFinished: <Eraser size={15} />,
};

export function TransfersScreen(props: TransfersScreenProps) {
  const tasks = useEventStore(transferStore);
  const { stats, history } = useEventStore(statsStore);
  const {
    isDragging,
    authenticated,
    settings,
    settingsLoaded,
    onSettingsChange,
    onRequireAuth,
    onRefresh,
  } = props;
  const [tab, setTab] = useState<FilterTab>("all");
  const [direction, setDirection] = useState<DirectionFilter>("all");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortKey>(DEFAULT_SORT);
  const [linkText, setLinkText] = useState("");
  const [linkBusy, setLinkBusy] = useState(false);
  const [linkMessage, setLinkMessage] = useState<string | null>(null);
  const [bulkRunning, setBulkRunning] = useState<BulkAction | null>(null);
  const [sharingId, setSharingId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  // Refs close the gap between a click and the next render: a second click
  // must not start a second run.
  const linkBusyRef = useRef(false);
  const bulkRef = useRef<BulkAction | null>(null);
  const sharingRef = useRef<string | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  const counters = useMemo(() => countTasks(tasks), [tasks]);
  const shown = useMemo(
    () => filterAndSort(tasks, { tab, direction, search, sort }),
    [tasks, tab, direction, search, sort],
  );
  const progress = useMemo(() => totalProgress(tasks), [tasks]);
  const remaining = useMemo(() => timeLeftTexts(timeLeft(tasks, stats)), [tasks, stats]);
  const range = useProgressiveList(scrollRef, shown.length, shown.length > PROGRESSIVE_THRESHOLD);
  const speedOptions = useMemo(
    () => speedLimitOptions(settings.speedLimitMbps),
    [settings.speedLimitMbps],
  );
  const awake = settings.keepAwake !== false;
  const hasFilters = filtersSet({ direction, search, sort });

  const downloadFromLinks = async (withFolder: boolean) => {
    if (!authenticated) {
      onRequireAuth();
      return;
    }
    if (linkBusyRef.current) return;
    const raw = linkText.trim();
    if (!raw) {
      setError("Vui lòng dán link hoặc ID Google Drive cần tải.");
      return;
    }
    setError(null);
    setLinkMessage(null);
    let target: string | null = null;
    // Into the Settings folder, unless this download (or every one) asks; the chooser opens there.
    if (withFolder || settings.askDownloadFolder === true) {
      try {
        const answer = await openNativeDialog({
          directory: true,
          multiple: false,
          ...(settings.downloadDir ? { defaultPath: settings.downloadDir } : {}),
          title: "Chọn thư mục lưu tệp tải từ link",
        });
        if (typeof answer !== "string" || answer === "") return;
        target = answer;
      } catch (e) {
        setError(errorText(e));
        return;
      }
    }
    linkBusyRef.current = true;
    setLinkBusy(true);
    try {
      const created = await commandApi.enqueueDownloadFromLinks(raw, target);
      setLinkText("");
      setLinkMessage(
        `Đã thêm ${Array.isArray(created) ? created.length : 0} tệp vào hàng đợi tải xuống tốc độ cao.`,
      );
      void onRefresh();
    } catch (e) {
      setError(errorText(e));
    } finally {
      linkBusyRef.current = false;
      setLinkBusy(false);
    }
  };

  const pickUploads = async (folders: boolean) => {
    if (!authenticated) {
      onRequireAuth();
      return;
    }
    setError(null);
    try {
      const paths = chosenPaths(
        await openNativeDialog({
          multiple: true,
          directory: folders,
          title: folders ? "Chọn thư mục tải lên Google Drive" : "Chọn tệp tải lên Google Drive",
        }),
      );
      if (paths.length === 0) return;
      await commandApi.enqueueUploads(paths, "root");
      toast.success(`Đã thêm ${paths.length} mục vào hàng đợi tải lên Drive của tôi`);
      await onRefresh();
    } catch (e) {
      setError(errorText(e));
    }
  };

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

  const [shareAsk, setShareAsk] = useState<TransferTask | null>(null);
  const share = async (task: TransferTask) => {
    const fileId = task.driveFileId;
    if (!fileId || sharingRef.current === task.id) return;
    sharingRef.current = task.id;
    setSharingId(task.id);
    setError(null);
    try {
      const result = await commandApi.createDriveShareLinks([fileId], "reader");
      const url = result?.links?.[0]?.url;
      if (!url) {
        setError("Không tạo được link chia sẻ cho tệp này.");
      } else if (await copyText(url)) {
        toast.success(`Đã copy link chia sẻ "${task.fileName}"`);
      } else {
        toast.success(`Đã tạo link chia sẻ: ${url}`);
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      if (sharingRef.current === task.id) {
        sharingRef.current = null;
        setSharingId(null);
      }
    }
  };

  const rowAction = async (button: RowButton, task: TransferTask) => {
    if (button === "share") {
      // Asked once before the file becomes public.
      if (task.driveFileId) setShareAsk(task);
      return;
    }
    setError(null);
    try {
      switch (button) {
        case "pause":
          await commandApi.pauseTransfer(task.id);
          break;
        case "resume":
          await commandApi.resumeTransfer(task.id);
          break;
        case "cancel":
          await commandApi.cancelTransfer(task.id);
          break;
        case "remove":
          await commandApi.removeTransfer(task.id);
          // No event tells of a removal.
          await onRefresh();
          break;
        case "reveal":
          await commandApi.revealInFolder(task.localPath);
          break;
      }
    } catch (e) {
      setError(errorText(e));
    }
  };

  const runBulk = async (action: BulkAction) => {
    if (bulkRef.current !== null) return;
    const failedAtClick = counters.onlyFailed;
    bulkRef.current = action;
    setBulkRunning(action);
    setError(null);
    try {
      await BULK_COMMANDS[action]();
      await onRefresh();
      toast.success(bulkMessage(action, failedAtClick));
    } catch (e) {
      setError(errorText(e));
    } finally {
      bulkRef.current = null;
      setBulkRunning(null);
    }
  };

  const submitLink = (e: FormEvent) => {
    e.preventDefault();
    void downloadFromLinks(false);
  };

  const linkBlank = linkText.trim() === "";
  const rows = shown.slice(range.startIndex, range.endIndex);

  return (
    <section className="transfer-queue-layout" aria-label="Hàng đợi truyền tải">
      {error && (
        <div className="error-banner transfers-error" role="alert">
          <ErrorMessage error={error} />
          <button type="button" className="btn btn-ghost btn-xs" onClick={() => setError(null)}>
            Đóng
          </button>
        </div>
      )}

      <div className="transfers-overview">
        <div className={isDragging ? "link-download-card dragging" : "link-download-card"}>
          <div className="link-card-head">
            <span className="link-card-icon">
              <Link2 size={18} />
            </span>
            <div className="link-card-titles">
              <h2 className="link-card-title">Tải nhanh từ link Google Drive</h2>
              <p className="link-card-hint">
                Dán link file, thư mục hoặc Docs/Sheets/Slides (nhiều link cách nhau bởi dấu phẩy /
                khoảng trắng)
              </p>
            </div>
            <div className="link-card-uploads">
              <button
                type="button"
                className="btn btn-sm"
                title="Chọn tệp từ máy tính để tải lên Drive của tôi"
                onClick={() => void pickUploads(false)}
              >
                <Upload size={14} />
                Tải tệp
              </button>
              <button
                type="button"
                className="btn btn-sm"
                title="Chọn thư mục từ máy tính để tải lên Drive của tôi"
                onClick={() => void pickUploads(true)}
              >
                <FolderUp size={14} />
                Tải thư mục
              </button>
            </div>
          </div>
          <form className="link-form" onSubmit={submitLink}>
            <input
              type="text"
              className="link-input"
              aria-label="Link hoặc ID Google Drive cần tải"
              placeholder="https://drive.google.com/file/d/... hoặc link thư mục..."
              value={linkText}
              disabled={linkBusy}
              onChange={(e) => {
                setLinkText(e.target.value);
                if (linkMessage) setLinkMessage(null);
              }}
            />
            <button type="submit" className="btn btn-primary" disabled={linkBusy || linkBlank}>
              {linkBusy ? "Đang lấy..." : "Tải ngay"}
            </button>
            <button
              type="button"
              className="icon-btn link-folder-btn"
              title="Chọn thư mục lưu riêng cho link này"
              aria-label="Chọn thư mục lưu riêng cho link này"
              disabled={linkBusy || linkBlank}
              onClick={() => void downloadFromLinks(true)}
            >
              <FolderDown size={16} />
            </button>
          </form>
          {linkMessage && (
            <div className="success-box link-success" role="status">
              {linkMessage}
            </div>
          )}
        </div>

        <div className="transfer-chart-card">
          <BandwidthChart history={history} stats={stats} />
          {progress.count > 0 && (
            <div className="total-progress">
              <div className="total-progress-text">
                <span>
                  Tiến độ tổng:{" "}
                  <strong>
                    {progress.done}/{progress.count} tệp
                  </strong>
                </span>
                <span className="total-progress-bytes">
                  {formatBytes(progress.moved)} / {formatBytes(progress.total)} (
                  {progress.percent.toFixed(0)}%)
                </span>
              </div>
              <div className="total-progress-bar">
                <div
                  className="total-progress-fill"
                  style={{ width: `${progress.percent.toFixed(1)}%` }}
                />
              </div>
            </div>
          )}
          <div className="time-left">
            <span>Tổng thời gian còn lại:</span>{" "}
            <strong className="time-left-value">{remaining.time}</strong>
            {remaining.remaining && <span className="time-left-bytes">{remaining.remaining}</span>}
          </div>
        </div>
      </div>

      <div className="transfer-toolbar">
        <div className="filter-tabs" role="tablist" aria-label="Bộ lọc hàng đợi">
          {FILTER_TABS.map((f) => (
            <button
              key={f.id}
              type="button"
              role="tab"
              aria-selected={tab === f.id}
              className={tab === f.id ? "filter-tab active" : "filter-tab"}
              onClick={() => setTab(f.id)}
            >
              {f.label}
              <span className="filter-count">{counters[f.id]}</span>
            </button>
          ))}
        </div>
        <div className="bulk-actions">
          {BULK_ORDER.map((action) => {
            if (action === "retryFailed" && counters.onlyFailed === 0) return null;
            const running = bulkRunning === action;
            const cls =
              action === "retryFailed"
                ? "btn btn-sm btn-primary"
                : action === "cancelAll"
                  ? "btn btn-sm btn-danger"
                  : "btn btn-sm";
            return (
              <button
                key={action}
                type="button"
                className={cls}
                disabled={bulkDisabled(action, counters, bulkRunning)}
                onClick={() =>
                  action === "cancelAll" ? setConfirmOpen(true) : void runBulk(action)
                }
              >
                {running ? <Loader2 size={15} className="spin" /> : BULK_ICONS[action]}
                {bulkLabel(action, running, counters.onlyFailed)}
              </button>
            );
          })}
        </div>
      </div>

      <div className="transfer-filter-bar" role="group" aria-label="Bộ lọc tác vụ truyền tải">
        <label className="filter-search">
          <Search size={15} />
          <input
            type="search"
            placeholder="Lọc theo tên tệp hoặc đường dẫn..."
            aria-label="Lọc tác vụ theo tên tệp hoặc đường dẫn"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
        <select
          aria-label="Lọc theo chiều truyền"
          value={direction}
          onChange={(e) => setDirection(e.target.value as DirectionFilter)}
        >
          <option value="all">Upload &amp; Download</option>
          <option value="upload">Chỉ Upload</option>
          <option value="download">Chỉ Download</option>
        </select>
        <select
          aria-label="Sắp xếp tác vụ"
          value={sort}
          onChange={(e) => setSort(e.target.value as SortKey)}
        >
          <option value="newest">Mới nhất</option>
          <option value="size_desc">Dung lượng lớn nhất</option>
          <option value="progress_desc">Tiến độ cao nhất</option>
          <option value="name_asc">Tên A → Z</option>
        </select>
        {hasFilters && (
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            onClick={() => {
              setDirection("all");
              setSearch("");
              setSort(DEFAULT_SORT);
            }}
          >
            Xóa lọc
          </button>
        )}
        <label className="speed-limit">
          <Gauge size={15} />
          <select
            aria-label="Giới hạn băng thông nhanh"
            value={String(settings.speedLimitMbps)}
            disabled={!settingsLoaded}
            onChange={(e) => chooseSpeed(e.target.value)}
          >
            {speedOptions.map((o) => (
              <option key={o.value} value={String(o.value)}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className={awake ? "btn btn-sm btn-awake btn-awake-active" : "btn btn-sm btn-awake"}
          aria-pressed={awake}
          title="Tự động chống ngủ máy khi đang truyền tải"
          disabled={!settingsLoaded}
          onClick={toggleAwake}
        >
          <Coffee size={15} />
          Chống ngủ máy
        </button>
        <span className="filter-shown">
          Hiển thị {shown.length} / {tasks.length} tác vụ
        </span>
      </div>

      <div ref={scrollRef} className="transfer-queue-scroll">
        {shown.length === 0 ? (
          <div className="transfer-empty">
            <UploadCloud size={40} className="transfer-empty-icon" />
            <div className="transfer-empty-title">Chưa có tác vụ truyền tải nào trong mục này.</div>
            <div className="transfer-empty-hint">
              Kéo thả file vào cửa sổ, bấm nút bên dưới hoặc vào tab Google Drive để tải xuống đa
              luồng
            </div>
            <div className="transfer-empty-actions">
              <button
                type="button"
                className="btn btn-primary"
                onClick={() => void pickUploads(false)}
              >
                <Upload size={15} />
                Chọn tệp Upload
              </button>
              <button type="button" className="btn" onClick={() => void pickUploads(true)}>
                <FolderUp size={15} />
                Chọn thư mục Upload
              </button>
            </div>
          </div>
        ) : (
          rows.map((task) => (
            <TransferRow
              key={task.id}
              task={task}
              sharing={sharingId === task.id}
              onAction={(b, t) => void rowAction(b, t)}
            />
          ))
        )}
      </div>

      {shareAsk && (
        <ShareConfirmDialog
          names={[shareAsk.fileName]}
          role="reader"
          busy={sharingId !== null}
          onClose={() => setShareAsk(null)}
          onConfirm={() => {
            setShareAsk(null);
            void share(shareAsk);
          }}
        />
      )}
      <CancelAllDialog
        open={confirmOpen}
        count={counters.cancellable}
        busy={bulkRunning !== null}
        onClose={() => setConfirmOpen(false)}
        onConfirm={() => void runBulk("cancelAll")}
      />
    </section>
  );
}
