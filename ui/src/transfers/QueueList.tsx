// The queue's rows, windowed: only the rows in view (and a few around them)
// are in the page, each a memoised row that renders again when its own task
// changed. An empty queue shows how to add work.
import { FolderUp, Upload, UploadCloud } from "lucide-react";
import { useCallback, useRef } from "react";
import type { TransferTask } from "../api/types";
import { hasWindowFacilities } from "../ipc/shell";
import { useRovingRows } from "../lib/useRovingRows";
import { useVirtualRows } from "../lib/useVirtualRows";
import { TransferRow } from "./TransferRow";
import type { RowButton } from "./transfersModel";
import "./queueList.css";

const ROW_HEIGHT = 64;
const ROW_GAP = 6;

export interface QueueListProps {
  shown: readonly TransferTask[];
  sharingId: string | null;
  // The rows name their tasks' accounts (more than one is signed in).
  showAccounts: boolean;
  onAction: (button: RowButton, task: TransferTask) => void;
  onPickUploads: (folders: boolean) => void;
}

export function QueueList({
  shown,
  sharingId,
  showAccounts,
  onAction,
  onPickUploads,
}: QueueListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((i: number) => shown[i]?.id ?? String(i), [shown]);
  const virtual = useVirtualRows({
    scrollRef,
    count: shown.length,
    rowHeight: ROW_HEIGHT,
    keyOf,
    gap: ROW_GAP,
    placeRows: true,
  });
  // One Tab stop for the whole queue: the arrows move among the rows' buttons.
  const roving = useRovingRows(scrollRef, ".transfer-row", shown.length > 0);

  return (
    <div
      ref={scrollRef}
      className="transfer-queue-scroll"
      role={shown.length > 0 ? "group" : undefined}
      aria-label={shown.length > 0 ? "Các tác vụ trong hàng đợi" : undefined}
      {...roving}
    >
      {shown.length === 0 ? (
        <div className="transfer-empty">
          <UploadCloud size={40} className="transfer-empty-icon" />
          <div className="transfer-empty-title">Chưa có tác vụ truyền tải nào trong mục này.</div>
          {hasWindowFacilities() ? (
            <div className="transfer-empty-hint">
              Kéo thả tệp vào cửa sổ, bấm nút bên dưới hoặc vào tab Google Drive để tải xuống đa
              luồng
            </div>
          ) : (
            // In a browser files come from the server's folders, chosen in the Drive browser.
            <div className="transfer-empty-hint">
              Vào tab Tải lên để chọn tệp trên máy chủ, hoặc vào tab Google Drive để tải xuống đa
              luồng
            </div>
          )}
          {hasWindowFacilities() && (
            <div className="transfer-empty-actions">
              <button
                type="button"
                className="btn btn-primary"
                onClick={() => onPickUploads(false)}
              >
                <Upload size={15} />
                Chọn tệp tải lên
              </button>
              <button type="button" className="btn" onClick={() => onPickUploads(true)}>
                <FolderUp size={15} />
                Chọn thư mục tải lên
              </button>
            </div>
          )}
        </div>
      ) : (
        <div className="virtual-rows" ref={virtual.containerRef}>
          {virtual.getVirtualItems().map((item) => {
            const task = shown[item.index];
            return (
              <div
                key={item.key}
                className="virtual-row"
                data-index={item.index}
                ref={virtual.measureElement}
              >
                <TransferRow
                  task={task}
                  sharing={sharingId === task.id}
                  showAccount={showAccounts}
                  onAction={onAction}
                />
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
