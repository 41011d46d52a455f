// The files of one pair waiting for a person's choice, and what each choice
// did (see useConflictList).
import { Check, ExternalLink, Undo2 } from "lucide-react";
import type { SyncConflict, SyncPair } from "../api/types";
import { commandGate, useReadOnlyToken } from "../ipc/accessScope";
import { canRestoreCopy, settledText } from "./conflictListModel";
import { conflictFolderUrl, conflictText, SETTLE_CHOICES } from "./syncPairsModel";
import { useConflictList } from "./useConflictList";
import type { SyncPairs } from "./useSyncPairs";

export function SyncConflictList({ pair, pairs }: { pair: SyncPair; pairs: SyncPairs }) {
  const list = useConflictList(pair, pairs);
  const readOnly = useReadOnlyToken();
  const settleGate = commandGate(readOnly, "settle_sync_conflict", undefined, list.busy);
  const restoreGate = commandGate(readOnly, "restore_drive_files");
  if (list.rows.length === 0) return null;
  return (
    <section className="sync-pair-conflicts" aria-label="Cần bạn quyết định">
      <h4>{list.open > 0 ? `Cần bạn quyết định (${list.open})` : "Đã quyết định hết các tệp"}</h4>
      <ul ref={list.listRef}>
        {list.rows.map((row) =>
          row.kind === "open" ? (
            <li
              key={row.path}
              className="sync-conflict"
              aria-label={row.path}
              data-conflict-path={row.path}
            >
              <span className="sync-conflict-path">{row.path}</span>
              <span className="sync-conflict-what">{conflictText(row.conflict)}</span>
              <ConflictDriveLink conflict={row.conflict} />
              <span className="sync-conflict-choices">
                {SETTLE_CHOICES.map((option) => (
                  <button
                    key={option.choice}
                    type="button"
                    className="btn btn-xs"
                    title={settleGate.title ?? option.hint}
                    disabled={settleGate.disabled}
                    onClick={(e) =>
                      void list.settle(
                        row.path,
                        option.choice,
                        e.currentTarget.closest("li")?.getBoundingClientRect().height,
                      )
                    }
                  >
                    {option.label}
                  </button>
                ))}
              </span>
            </li>
          ) : (
            <li
              key={row.path}
              className="sync-conflict is-settled"
              aria-label={row.path}
              data-conflict-path={row.path}
              style={row.settled.height ? { minHeight: row.settled.height } : undefined}
            >
              <span className="sync-conflict-path">{row.path}</span>
              <span className="sync-conflict-done" role="status" tabIndex={-1} data-outcome="">
                {row.settled.kind === "done" && <Check size={12} aria-hidden="true" />}
                {settledText(row.settled)}
              </span>
              {canRestoreCopy(row.settled) && (
                <button
                  type="button"
                  className="btn btn-xs btn-ghost sync-conflict-undo"
                  disabled={restoreGate.disabled}
                  title={restoreGate.title}
                  onClick={() => void list.restoreCopy(row.path)}
                >
                  <Undo2 size={12} aria-hidden="true" />
                  Lấy lại bản sao
                </button>
              )}
            </li>
          ),
        )}
      </ul>
    </section>
  );
}

/** Opens the kept file's folder on Drive, where its copy sits beside it. */
function ConflictDriveLink({ conflict }: { conflict: SyncConflict }) {
  const url = conflictFolderUrl(conflict);
  if (!url) return null;
  return (
    <a
      className="btn btn-xs sync-conflict-open"
      href={url}
      target="_blank"
      rel="noreferrer"
      title={
        conflict.conflictCopy
          ? `Thư mục chứa "${conflict.conflictCopy}" trên Drive`
          : "Thư mục chứa tệp trên Drive"
      }
    >
      <ExternalLink size={12} aria-hidden="true" />
      Mở trên Drive
    </a>
  );
}
