// The sync pairs: each remembered pair of a local folder and a Drive folder
// with its state, its last run and what that run did, and its actions; and a
// new pair of the folder open here with the Drive folder open beside it.
import { FolderSync, Pause, Play, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import type { SyncPair } from "../api/types";
import { ErrorMessage } from "../components/ErrorMessage";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import { DialogHeader, Modal } from "../components/Modal";
import { SyncConflictList } from "./SyncConflictList";
import { SyncPairPreviewView } from "./SyncPairPreviewView";
import {
  DIRECTION_NAME,
  DIRECTION_TEXT,
  driveFolderLabel,
  lastRunText,
  pairStateText,
  runCounts,
  runDetails,
} from "./syncPairsModel";
import { useSyncPairPreview } from "./useSyncPairPreview";
import type { SyncPairs } from "./useSyncPairs";
import "./syncPairs.css";

export interface SyncPairsDialogProps {
  pairs: SyncPairs;
  localDir: string;
  /** The Drive folder open beside the pane, when one can be uploaded into. */
  driveFolder: { id: string; name: string } | null;
  onClose: () => void;
}

export function SyncPairsDialog({ pairs, localDir, driveFolder, onClose }: SyncPairsDialogProps) {
  const [keep, setKeep] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const readOnly = useReadOnlyToken();
  const list = pairs.pairs;
  const preview = useSyncPairPreview(
    true,
    localDir,
    driveFolder?.id ?? null,
    (list ?? []).map((p) => p.pairId).join(","),
  );
  const existing =
    preview.kind === "ready" && preview.preview.existingPairId
      ? (list?.find((p) => p.pairId === preview.preview.existingPairId) ?? null)
      : null;
  const addGate = commandGate(
    readOnly,
    "add_sync_pair",
    undefined,
    !driveFolder || !localDir || pairs.adding || existing !== null,
  );
  // The pair already made of these folders: brought into view and focused.
  const showPair = (pairId: string) => {
    setShown(pairId);
    const row = document.getElementById(pairRowId(pairId));
    row?.scrollIntoView({ block: "nearest" });
    row?.focus();
  };
  return (
    <Modal className="sync-pairs-dialog" labelledBy="sync-pairs-title" onClose={onClose}>
      <div className="dialog-body">
        <DialogHeader titleId="sync-pairs-title">Cặp đồng bộ</DialogHeader>
        <p className="dialog-desc">
          Một cặp nhớ một thư mục trên máy và một thư mục Drive. Mỗi lần chạy chỉ tải lên những gì
          đã đổi trên máy; tệp đã sửa trên Drive không bao giờ bị ghi đè.
        </p>

        <section className="sync-pair-new" aria-labelledby="sync-pair-new-title">
          <h3 id="sync-pair-new-title">Thêm cặp mới</h3>
          <dl>
            <dt>Thư mục trên máy</dt>
            <dd title={localDir}>{localDir || "—"}</dd>
            <dt>Thư mục Drive</dt>
            <dd>
              {driveFolder
                ? preview.kind === "ready"
                  ? preview.preview.driveFolderPath
                  : driveFolder.name
                : "Hãy mở một thư mục trong Drive của tôi hoặc Bộ nhớ dùng chung ở khung Drive"}
            </dd>
          </dl>
          <p className="sync-pair-direction">
            <strong>{DIRECTION_NAME}</strong>: {DIRECTION_TEXT}
          </p>
          {existing ? (
            <p className="sync-pair-exists" role="status">
              Cặp đồng bộ này đã có.
              <button
                type="button"
                className="btn btn-sm"
                onClick={() => showPair(existing.pairId)}
              >
                Mở cặp này
              </button>
            </p>
          ) : (
            <SyncPairPreviewView state={preview} />
          )}
          <label className="sync-pair-keep">
            <input type="checkbox" checked={keep} onChange={(e) => setKeep(e.target.checked)} />
            Giữ đồng bộ liên tục khi chương trình chạy
          </label>
          <button
            type="button"
            className="btn btn-primary btn-sm"
            disabled={addGate.disabled}
            title={addGate.title}
            onClick={() => driveFolder && void pairs.add(localDir, driveFolder, keep)}
          >
            <Plus size={14} aria-hidden="true" />
            {pairs.adding ? "Đang thêm..." : "Thêm và chạy lần đầu"}
          </button>
        </section>

        {pairs.error && (
          <div className="error-banner" role="alert">
            <ErrorMessage error={pairs.error} />
          </div>
        )}

        <section aria-labelledby="sync-pair-list-title">
          <h3 id="sync-pair-list-title">Các cặp đã lưu</h3>
          {list === null ? (
            <p className="sync-pair-empty">Đang tải danh sách cặp đồng bộ...</p>
          ) : list.length === 0 ? (
            <p className="sync-pair-empty">Chưa có cặp đồng bộ nào.</p>
          ) : (
            <ul className="sync-pair-list">
              {list.map((pair) => (
                <SyncPairRow
                  key={pair.pairId}
                  pair={pair}
                  shown={shown === pair.pairId}
                  driveName={driveFolderLabel(pair, pairs.names)}
                  busy={pairs.busy.has(pair.pairId)}
                  pairs={pairs}
                />
              ))}
            </ul>
          )}
        </section>
      </div>
    </Modal>
  );
}

const pairRowId = (pairId: string) => `sync-pair-${pairId}`;

function SyncPairRow(props: {
  pair: SyncPair;
  shown: boolean;
  driveName: string;
  busy: boolean;
  pairs: SyncPairs;
}) {
  const { pair, shown, driveName, busy, pairs } = props;
  const [confirmRemove, setConfirmRemove] = useState(false);
  const readOnly = useReadOnlyToken();
  const runGate = commandGate(readOnly, "run_sync_pair", undefined, busy || pair.paused);
  const pauseGate = commandGate(readOnly, "pause_sync_pair", undefined, busy);
  const removeGate = commandGate(readOnly, "remove_sync_pair", undefined, busy);
  const run = pair.lastRun;
  const details = run ? runDetails(run) : [];
  const title = `${pair.localDir} → ${driveName}`;
  return (
    <li
      id={pairRowId(pair.pairId)}
      className={shown ? "sync-pair is-shown" : "sync-pair"}
      aria-label={title}
      tabIndex={-1}
    >
      <div className="sync-pair-head">
        <FolderSync size={16} aria-hidden="true" />
        <span className="sync-pair-title" title={title}>
          {title}
        </span>
        <span className={`sync-pair-state${pair.paused ? " is-paused" : ""}`}>
          {pairStateText(pair)}
        </span>
      </div>
      <div className="sync-pair-meta">
        {lastRunText(run)}
        {pair.account ? ` · ${pair.account}` : ""}
      </div>
      {run && (
        <ul className="sync-pair-counts" aria-label="Lần chạy cuối đã làm gì">
          {runCounts(run, pair.conflicts ?? []).map((c) => (
            <li key={c.key} className={c.warn && c.count > 0 ? "is-warn" : undefined}>
              {c.label}: <strong>{c.count}</strong>
            </li>
          ))}
        </ul>
      )}
      <SyncConflictList pair={pair} pairs={pairs} />
      {details.length > 0 && (
        <details className="sync-pair-details">
          <summary>Chi tiết ({details.length})</summary>
          <ul>
            {details.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
        </details>
      )}
      <div className="sync-pair-actions">
        <button
          type="button"
          className="btn btn-sm"
          disabled={runGate.disabled}
          title={runGate.title}
          onClick={() => void pairs.run(pair.pairId)}
        >
          <Play size={14} aria-hidden="true" />
          {busy ? "Đang chạy..." : "Chạy ngay"}
        </button>
        <button
          type="button"
          className="btn btn-sm btn-ghost"
          disabled={pauseGate.disabled}
          title={pauseGate.title}
          onClick={() => void pairs.setPaused(pair.pairId, !pair.paused)}
        >
          {pair.paused ? (
            <Play size={14} aria-hidden="true" />
          ) : (
            <Pause size={14} aria-hidden="true" />
          )}
          {pair.paused ? "Tiếp tục" : "Tạm dừng"}
        </button>
        {confirmRemove ? (
          <>
            <button
              type="button"
              className="btn btn-sm sync-pair-remove"
              disabled={removeGate.disabled}
              title={removeGate.title}
              onClick={() => void pairs.remove(pair.pairId)}
            >
              <Trash2 size={14} aria-hidden="true" />
              Xóa cặp (tệp hai phía giữ nguyên)
            </button>
            <button
              type="button"
              className="btn btn-sm btn-ghost"
              onClick={() => setConfirmRemove(false)}
            >
              Không xóa
            </button>
          </>
        ) : (
          <button
            type="button"
            className="btn btn-sm btn-ghost"
            disabled={removeGate.disabled}
            title={removeGate.title}
            onClick={() => setConfirmRemove(true)}
          >
            <Trash2 size={14} aria-hidden="true" />
            Xóa cặp
          </button>
        )}
      </div>
    </li>
  );
}
