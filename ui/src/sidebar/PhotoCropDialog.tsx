import { RotateCcw, ZoomIn, ZoomOut } from "lucide-react";
import {
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";
import { attachLightDismiss } from "../lib/lightDismiss";
import {
  clampZoom,
  cropGeometry,
  FRAME_WIDTH,
  frameHeight,
  zoomTo,
  ZOOM_MAX,
  ZOOM_MIN,
} from "./cropGeometry";
import type { SizeMode } from "./photo";
import "./photoCrop.css";

export interface CropResult {
  croppedDataUrl: string;
  sizeMode: SizeMode;
  zoom: number;
  offsetX: number;
  offsetY: number;
}

export interface PhotoCropDialogProps {
  open: boolean;
  sourceUrl: string | null;
  initialSizeMode: SizeMode;
  initialZoom?: number;
  initialOffsetX?: number;
  initialOffsetY?: number;
  fillAspectRatio?: number;
  onCancel: () => void;
  onApply: (result: CropResult) => void;
}

const SHAPES: { mode: SizeMode; label: string }[] = [
  { mode: "fill", label: "Tự giãn" },
  { mode: "square", label: "Vuông 1:1" },
  { mode: "portrait", label: "Dọc 3:4" },
  { mode: "landscape", label: "Ngang 4:3" },
];

export function PhotoCropDialog(props: PhotoCropDialogProps) {
  const {
    open,
    sourceUrl,
    initialSizeMode,
    initialZoom = 1,
    initialOffsetX = 0,
    initialOffsetY = 0,
    fillAspectRatio,
  } = props;
  const ref = useRef<HTMLDialogElement>(null);
  const imgRef = useRef<HTMLImageElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const [sizeMode, setSizeMode] = useState<SizeMode>(initialSizeMode);
  const [zoom, setZoomState] = useState(1);
  const zoomRef = useRef(1);
  const [offsetX, setOffsetX] = useState(0);
  const [offsetY, setOffsetY] = useState(0);
  const [dragging, setDragging] = useState(false);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const endDrag = useRef<(() => void) | null>(null);
  const cancelRef = useRef(props.onCancel);
  cancelRef.current = props.onCancel;

  const H = frameHeight(sizeMode, fillAspectRatio);
  const geometry = cropGeometry(natural, H, zoom, offsetX, offsetY);
  const geometryRef = useRef(geometry);
  geometryRef.current = geometry;

  const stopDrag = useCallback(() => {
    endDrag.current?.();
    endDrag.current = null;
  }, []);

  useEffect(() => {
    const d = ref.current;
    if (!d) return;
    if (open && sourceUrl) {
      setSizeMode(initialSizeMode);
      const z = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, initialZoom));
      zoomRef.current = z;
      setZoomState(z);
      setOffsetX(initialOffsetX);
      setOffsetY(initialOffsetY);
      setError(null);
      setSaving(false);
      const img = imgRef.current;
      setNatural(
        img && img.complete && img.naturalWidth > 0
          ? { width: img.naturalWidth, height: img.naturalHeight }
          : null,
      );
      if (!d.open) d.showModal();
    } else {
      stopDrag();
      if (d.open) d.close();
    }
  }, [open, sourceUrl, initialSizeMode, initialZoom, initialOffsetX, initialOffsetY, stopDrag]);

  useEffect(() => {
    const d = ref.current;
    if (!d) return undefined;
    const cancel = () => {
      stopDrag();
      cancelRef.current();
    };
    const detach = attachLightDismiss(d, { onClose: cancel });
    const onCancelEvent = (e: Event) => {
      e.preventDefault();
      d.returnValue = "";
      cancel();
    };
    d.addEventListener("cancel", onCancelEvent);
    return () => {
      detach();
      d.removeEventListener("cancel", onCancelEvent);
      stopDrag();
    };
  }, [stopDrag]);

  const setZoom = (z: number) => {
    const next = zoomTo({ zoom: zoomRef.current, offsetX, offsetY }, z);
    if (!next) return;
    zoomRef.current = next.zoom;
    setZoomState(next.zoom);
    setOffsetX(next.offsetX);
    setOffsetY(next.offsetY);
  };
  const setZoomRef = useRef(setZoom);
  setZoomRef.current = setZoom;

  useEffect(() => {
    const frame = frameRef.current;
    if (!frame) return undefined;
    const onWheel = (e: WheelEvent) => {
      if (!ref.current?.open) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.deltaY === 0) return;
      setZoomRef.current(zoomRef.current + (e.deltaY < 0 ? 0.08 : -0.08));
    };
    frame.addEventListener("wheel", onWheel, { passive: false });
    return () => frame.removeEventListener("wheel", onWheel);
  }, []);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const g = geometryRef.current;
    if (e.button !== 0 || !g || !g.movable) return;
    e.preventDefault();
    frameRef.current?.focus({ preventScroll: true });
    stopDrag();
    const startX = e.clientX;
    const startY = e.clientY;
    const fromX = g.offX;
    const fromY = g.offY;
    setDragging(true);
    const move = (ev: PointerEvent) => {
      const cur = geometryRef.current;
      if (!cur) return;
      setOffsetX(Math.min(cur.maxOffX, Math.max(-cur.maxOffX, fromX + ev.clientX - startX)));
      setOffsetY(Math.min(cur.maxOffY, Math.max(-cur.maxOffY, fromY + ev.clientY - startY)));
    };
    const up = () => stopDrag();
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    endDrag.current = () => {
      setDragging(false);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const g = geometry;
    if (!g || !g.movable) return;
    const step = e.shiftKey ? 12 : 4;
    if (e.key === "ArrowLeft") setOffsetX(Math.max(-g.maxOffX, g.offX - step));
    else if (e.key === "ArrowRight") setOffsetX(Math.min(g.maxOffX, g.offX + step));
    else if (e.key === "ArrowUp") setOffsetY(Math.max(-g.maxOffY, g.offY - step));
    else if (e.key === "ArrowDown") setOffsetY(Math.min(g.maxOffY, g.offY + step));
    else return;
    e.preventDefault();
  };

  const reset = () => {
    zoomRef.current = 1;
    setZoomState(1);
    setOffsetX(0);
    setOffsetY(0);
  };

  const save = async () => {
    const img = imgRef.current;
    const g = geometry;
    if (!img || !g || saving || !sourceUrl) return;
    setSaving(true);
    setError(null);
    try {
      const canvas = document.createElement("canvas");
      canvas.width = FRAME_WIDTH * 2;
      canvas.height = H * 2;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("Không khởi tạo được canvas để cắt ảnh.");
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = "high";
      context.drawImage(img, g.left * 2, g.top * 2, g.shownWidth * 2, g.shownHeight * 2);
      let url = canvas.toDataURL("image/jpeg", 0.9);
      if (!url.startsWith("data:image/jpeg")) url = canvas.toDataURL("image/png");
      props.onApply({ croppedDataUrl: url, sizeMode, zoom, offsetX: g.offX, offsetY: g.offY });
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "Không thể cắt ảnh.");
    } finally {
      setSaving(false);
    }
  };

  const frameClass = [
    "photo-crop-frame",
    dragging ? "is-dragging" : "",
    geometry && !geometry.movable ? "is-locked-fit" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return (
    <dialog
      ref={ref}
      className="photo-crop-dialog"
      aria-labelledby="photo-crop-title"
      {...{ closedby: "any" }}
    >
      <div className="dialog-body">
        <h1 id="photo-crop-title" className="dialog-title">
          Cắt & chỉnh kích thước ảnh
        </h1>
        <div className="photo-crop-stage">
          <div
            ref={frameRef}
            className={frameClass}
            style={{ width: FRAME_WIDTH, height: H }}
            tabIndex={0}
            aria-label="Khung căn chỉnh bố cục ảnh"
            onPointerDown={onPointerDown}
            onKeyDown={onKeyDown}
          >
            {sourceUrl && (
              <img
                ref={imgRef}
                className="photo-crop-img"
                src={sourceUrl}
                alt="Xem trước vùng cắt ảnh"
                draggable={false}
                style={
                  geometry
                    ? {
                        left: geometry.left,
                        top: geometry.top,
                        width: geometry.shownWidth,
                        height: geometry.shownHeight,
                      }
                    : undefined
                }
                onLoad={(e) => {
                  const i = e.currentTarget;
                  if (i.naturalWidth > 0 && i.naturalHeight > 0) {
                    setNatural({ width: i.naturalWidth, height: i.naturalHeight });
                    setError(null);
                  }
                }}
                onError={() => {
                  setNatural(null);
                  setError("Không thể đọc ảnh nguồn. Vui lòng chọn lại ảnh khác.");
                }}
              />
            )}
            <div className="photo-crop-grid" aria-hidden="true" />
          </div>
        </div>
        <p className="photo-crop-hint">
          {geometry && !geometry.movable
            ? "Ảnh đang vừa khít khung — tăng Thu phóng hoặc đổi Kích thước khung để kéo căn bố cục"
            : "Kéo ảnh (hoặc phím mũi tên) để căn bố cục • Cuộn chuột hoặc thanh bên dưới để thu phóng"}
        </p>
        <div className="field">
          <span>Kích thước khung</span>
          <div className="pill-group" role="group" aria-label="Chọn tỷ lệ khung ảnh">
            {SHAPES.map((s) => (
              <button
                key={s.mode}
                type="button"
                className={s.mode === sizeMode ? "pill active" : "pill"}
                aria-pressed={s.mode === sizeMode}
                onClick={() => setSizeMode(s.mode)}
              >
                {s.label}
              </button>
            ))}
          </div>
        </div>
        <div className="field">
          <span>
            Thu phóng <strong>{Math.round(zoom * 100)}%</strong>
          </span>
          <div className="zoom-row">
            <button
              type="button"
              className="icon-btn"
              aria-label="Thu nhỏ 10%"
              title="Thu nhỏ 10%"
              disabled={zoom <= 1}
              onClick={() => setZoom(zoom - 0.1)}
            >
              <ZoomOut size={16} />
            </button>
            <input
              id="sidebar-photo-zoom"
              type="range"
              min={1}
              max={4}
              step={0.01}
              value={zoom}
              aria-label="Thu phóng"
              onChange={(e) => setZoom(clampZoom(Number(e.target.value)))}
            />
            <button
              type="button"
              className="icon-btn"
              aria-label="Phóng to 10%"
              title="Phóng to 10%"
              disabled={zoom >= 4}
              onClick={() => setZoom(zoom + 0.1)}
            >
              <ZoomIn size={16} />
            </button>
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              title="Đặt lại vị trí và thu phóng"
              onClick={reset}
            >
              <RotateCcw size={14} />
              Đặt lại
            </button>
          </div>
        </div>
        {error && (
          <div className="error-banner" role="alert">
            {error}
          </div>
        )}
        <div className="dialog-actions">
          <button
            type="button"
            className="btn btn-ghost"
            disabled={saving}
            onClick={props.onCancel}
          >
            Hủy
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={!geometry || saving}
            onClick={() => void save()}
          >
            {saving ? "Đang lưu..." : "Lưu ảnh"}
          </button>
        </div>
      </div>
    </dialog>
  );
}
