// The photo's crop dialog, shown while mounted: the frame (a hook of its
// own) over the picture, the frame's shape, the zoom, and the save that draws
// the cropped picture.
import { RotateCcw, ZoomIn, ZoomOut } from "lucide-react";
import { useState } from "react";
import { Modal } from "../components/Modal";
import { clampZoom, FRAME_WIDTH } from "./cropGeometry";
import { croppedDataUrl } from "./cropImage";
import type { PhotoMeta, SizeMode } from "./photo";
import { useCropFrame } from "./useCropFrame";
import "./photoCrop.css";

export interface CropResult {
  croppedDataUrl: string;
  sizeMode: SizeMode;
  zoom: number;
  offsetX: number;
  offsetY: number;
}

export interface PhotoCropDialogProps {
  sourceUrl: string;
  /** The shape, zoom and offsets the frame opens with. */
  start: PhotoMeta;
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
  const { sourceUrl } = props;
  const frame = useCropFrame(props.start, props.fillAspectRatio);
  const { geometry, sizeMode, zoom } = frame;
  const [error, setError] = useState<string | null>(null);

  const save = () => {
    const img = frame.imgRef.current;
    if (!img || !geometry) return;
    setError(null);
    try {
      props.onApply({
        croppedDataUrl: croppedDataUrl(img, geometry, frame.height),
        sizeMode,
        zoom,
        offsetX: geometry.offX,
        offsetY: geometry.offY,
      });
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "Không thể cắt ảnh.");
    }
  };

  const frameClass = [
    "photo-crop-frame",
    frame.dragging ? "is-dragging" : "",
    geometry && !geometry.movable ? "is-locked-fit" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return (
    <Modal className="photo-crop-dialog" labelledBy="photo-crop-title" onClose={props.onCancel}>
      <div className="dialog-body">
        <h1 id="photo-crop-title" className="dialog-title">
          Cắt & chỉnh kích thước ảnh
        </h1>
        <div className="photo-crop-stage">
          <div
            ref={frame.frameRef}
            className={frameClass}
            style={{ width: FRAME_WIDTH, height: frame.height }}
            tabIndex={0}
            aria-label="Khung căn chỉnh bố cục ảnh"
            onPointerDown={frame.onPointerDown}
            onKeyDown={frame.onKeyDown}
          >
            {
              <img
                ref={frame.imgRef}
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
                  if (frame.imageLoaded(e.currentTarget)) setError(null);
                }}
                onError={() => {
                  frame.imageFailed();
                  setError("Không thể đọc ảnh nguồn. Vui lòng chọn lại ảnh khác.");
                }}
              />
            }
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
                onClick={() => frame.setSizeMode(s.mode)}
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
              onClick={() => frame.setZoom(zoom - 0.1)}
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
              onChange={(e) => frame.setZoom(clampZoom(Number(e.target.value)))}
            />
            <button
              type="button"
              className="icon-btn"
              aria-label="Phóng to 10%"
              title="Phóng to 10%"
              disabled={zoom >= 4}
              onClick={() => frame.setZoom(zoom + 0.1)}
            >
              <ZoomIn size={16} />
            </button>
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              title="Đặt lại vị trí và thu phóng"
              onClick={frame.reset}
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
          <button type="button" className="btn btn-ghost" onClick={props.onCancel}>
            Hủy
          </button>
          <button type="button" className="btn btn-primary" disabled={!geometry} onClick={save}>
            Lưu ảnh
          </button>
        </div>
      </div>
    </Modal>
  );
}
