// The local picture preview, on the one lightbox of both panes.
import { CloudUpload } from "lucide-react";
import { commandApi } from "../api/commandApi";
import type { LocalFileEntry } from "../api/types";
import { Lightbox } from "../components/Lightbox";
import { formatBytes } from "../lib/format";

export interface LocalLightboxProps {
  target: LocalFileEntry;
  /** The visible previewable entries, in the order shown. */
  list: readonly LocalFileEntry[];
  busy: boolean;
  onNavigate: (entry: LocalFileEntry) => void;
  onUpload: (entry: LocalFileEntry) => void;
  onClose: () => void;
}

export function LocalLightbox({ target, busy, onUpload, ...props }: LocalLightboxProps) {
  return (
    <Lightbox
      item={target}
      list={props.list}
      keyOf={(e) => e.path}
      nameOf={(e) => e.name}
      titleId="local-lightbox-title"
      subtitle={(e, i, count) =>
        `${formatBytes(e.size)}${i >= 0 ? ` • Ảnh ${i + 1} / ${count}` : ""}`
      }
      load={(e) => commandApi.getLocalImagePreview(e.path)}
      loadingText="Đang đọc ảnh từ máy..."
      failureText={(e) => e}
      actions={
        <button
          type="button"
          className="btn btn-primary btn-sm"
          disabled={busy}
          onClick={() => onUpload(target)}
        >
          <CloudUpload size={15} aria-hidden="true" />
          Tải lên Drive
        </button>
      }
      onNavigate={props.onNavigate}
      onClose={props.onClose}
    />
  );
}
