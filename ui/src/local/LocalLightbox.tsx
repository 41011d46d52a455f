// The local image preview: one picture of the open folder at a time, with
// the previous and next previewable entries a click or an arrow key away.
import { ChevronLeft, ChevronRight, CloudUpload, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { LocalFileEntry } from "../api/types";
import { errorText } from "../ipc/bridge";
import { formatBytes } from "../lib/format";
import { attachLightDismiss } from "../lib/lightDismiss";

export interface LocalLightboxProps {
  target: LocalFileEntry | null;
  /** The visible previewable entries, in the order shown. */
  list: readonly LocalFileEntry[];
  busy: boolean;
  onNavigate: (entry: LocalFileEntry) => void;
  onUpload: (entry: LocalFileEntry) => void;
  onClose: () => void;
}

export function LocalLightbox({
  target,
  list,
  busy,
  onNavigate,
  onUpload,
  onClose,
}: LocalLightboxProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const [image, setImage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const request = useRef(0);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const d = ref.current;
    if (!d) return undefined;
    const detach = attachLightDismiss(d);
    const onDialogClose = () => {
      // A late answer for a closed preview is dropped.
      request.current += 1;
      setImage(null);
      setError(null);
      setLoading(false);
      onCloseRef.current();
    };
    d.addEventListener("close", onDialogClose);
    return () => {
      detach();
      d.removeEventListener("close", onDialogClose);
    };
  }, []);

  const path = target?.path ?? null;
  useEffect(() => {
    const d = ref.current;
    if (!d) return;
    if (path === null) {
      if (d.open) d.close();
      return;
    }
    if (!d.open) d.showModal();
    const mine = ++request.current;
    setImage(null);
    setError(null);
    setLoading(true);
    commandApi.getLocalImagePreview(path).then(
      (url) => {
        if (mine !== request.current) return;
        setImage(url);
        setLoading(false);
      },
      (e) => {
        if (mine !== request.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  }, [path]);

  const index = target ? list.findIndex((e) => e.path === target.path) : -1;
  const prev = index > 0 ? list[index - 1] : null;
  const next = index >= 0 && index < list.length - 1 ? list[index + 1] : null;

  const navRef = useRef({ prev, next, onNavigate });
  navRef.current = { prev, next, onNavigate };
  useEffect(() => {
    if (path === null) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
      e.preventDefault();
      const { prev: p, next: n, onNavigate: go } = navRef.current;
      const to = e.key === "ArrowLeft" ? p : n;
      if (to) go(to);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [path]);

  const subtitle = target
    ? `${formatBytes(target.size)}${index >= 0 ? ` • Ảnh ${index + 1} / ${list.length}` : ""}`
    : "";

  return (
    <dialog
      ref={ref}
      className="lightbox-dialog"
      aria-labelledby="local-lightbox-title"
      {...{ closedby: "any" }}
    >
      {target && (
        <div className="lightbox-body">
          <header className="lightbox-header">
            <div className="lightbox-title-group">
              <h1 id="local-lightbox-title" title={target.name}>
                {target.name}
              </h1>
              <div className="lightbox-subtitle">{subtitle}</div>
            </div>
            <div className="lightbox-actions">
              <button
                type="button"
                className="btn btn-primary btn-sm"
                disabled={busy}
                onClick={() => onUpload(target)}
              >
                <CloudUpload size={15} aria-hidden="true" />
                Upload → Drive
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label="Đóng xem trước"
                onClick={() => ref.current?.close()}
              >
                <X size={17} aria-hidden="true" />
              </button>
            </div>
          </header>
          <div className="lightbox-stage">
            {prev && (
              <button
                type="button"
                className="lightbox-nav lightbox-nav-prev"
                aria-label="Ảnh trước"
                onClick={() => onNavigate(prev)}
              >
                <ChevronLeft size={22} aria-hidden="true" />
              </button>
            )}
            {loading ? (
              <div className="lightbox-status">Đang đọc ảnh từ máy...</div>
            ) : error ? (
              <div className="error-banner">{error}</div>
            ) : image ? (
              <img className="lightbox-img" src={image} alt={target.name} />
            ) : null}
            {next && (
              <button
                type="button"
                className="lightbox-nav lightbox-nav-next"
                aria-label="Ảnh tiếp theo"
                onClick={() => onNavigate(next)}
              >
                <ChevronRight size={22} aria-hidden="true" />
              </button>
            )}
          </div>
        </div>
      )}
    </dialog>
  );
}
