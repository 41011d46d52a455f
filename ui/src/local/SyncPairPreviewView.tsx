// What the first run of a new pair will do: a sentence, then the first few
// files of each kind.
import { namesText, previewGroups, previewText } from "./syncPairsModel";
import type { PreviewState } from "./useSyncPairPreview";

export function SyncPairPreviewView({ state }: { state: PreviewState }) {
  if (state.kind === "loading")
    return <p className="sync-pair-preview">Đang xem lần chạy đầu sẽ làm gì...</p>;
  if (state.kind === "failed") return <p className="sync-pair-preview is-warn">{state.error}</p>;
  if (state.kind !== "ready" || !state.preview.run) return null;
  const run = state.preview.run;
  const groups = previewGroups(run);
  return (
    <div className="sync-pair-preview" role="status">
      <p>{previewText(run)}</p>
      {groups.length > 0 && (
        <ul className="sync-pair-preview-names">
          {groups.map((g) => (
            <li key={g.key} data-kind={g.key}>
              {g.label}: {namesText(g)}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
