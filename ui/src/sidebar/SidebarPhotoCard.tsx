// The sidebar's photo card: the picture with its crop, change and remove
// buttons, or the button that picks one; the crop dialog while it is open.
import { Crop, ImagePlus, RefreshCw, Trash2 } from "lucide-react";
import { useRef } from "react";
import { PhotoCropDialog } from "./PhotoCropDialog";
import { useSidebarPhoto } from "./useSidebarPhoto";

export function SidebarPhotoCard() {
  const {
    photo,
    meta,
    processing,
    photoError,
    crop,
    fillRatio,
    cardRef,
    spacerRef,
    onFile,
    recrop,
    applyCrop,
    cancelCrop,
    removePhoto,
  } = useSidebarPhoto();
  const fileRef = useRef<HTMLInputElement>(null);
  const cardClass = photo
    ? `sidebar-photo-card has-photo size-${meta.sizeMode}`
    : "sidebar-photo-card is-empty";
  return (
    <>
      <input ref={fileRef} type="file" accept="image/*" hidden onChange={(e) => void onFile(e)} />
      <div ref={cardRef} className={cardClass}>
        {photo ? (
          <>
            <img src={photo} alt="Ảnh cá nhân" />
            <div className="photo-actions">
              <button
                type="button"
                className="icon-btn"
                title="Cắt & chỉnh kích thước ảnh"
                aria-label="Cắt & chỉnh kích thước ảnh"
                disabled={processing}
                onClick={recrop}
              >
                <Crop size={14} />
              </button>
              <button
                type="button"
                className="icon-btn"
                title="Đổi ảnh cá nhân"
                aria-label="Đổi ảnh cá nhân"
                disabled={processing}
                onClick={() => fileRef.current?.click()}
              >
                <RefreshCw size={14} />
              </button>
              <button
                type="button"
                className="icon-btn is-danger"
                title="Xóa ảnh"
                aria-label="Xóa ảnh cá nhân"
                disabled={processing}
                onClick={removePhoto}
              >
                <Trash2 size={14} />
              </button>
            </div>
          </>
        ) : (
          <button
            type="button"
            className="photo-empty-btn"
            disabled={processing}
            onClick={() => fileRef.current?.click()}
          >
            <ImagePlus size={22} />
            <strong>{processing ? "Đang xử lý ảnh..." : "Ảnh cá nhân"}</strong>
            <span>Bấm để tải ảnh lên</span>
          </button>
        )}
        {photoError && (
          <div className="photo-error" role="alert">
            {photoError}
          </div>
        )}
      </div>
      {photo && meta.sizeMode !== "fill" ? (
        <div ref={spacerRef} className="sidebar-spacer" />
      ) : null}

      {crop && (
        <PhotoCropDialog
          sourceUrl={crop.url}
          start={crop.meta}
          fillAspectRatio={fillRatio}
          onCancel={cancelCrop}
          onApply={applyCrop}
        />
      )}
    </>
  );
}
