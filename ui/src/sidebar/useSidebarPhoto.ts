// The sidebar's own photo: the stored picture and its crop, a new file
// prepared (a small GIF kept as it is, anything else cropped first), the crop
// dialog's opening and its result stored, and the photo removed.
import { type ChangeEvent, useRef, useState } from "react";
import { readStored, removeStored, writeStored } from "../lib/storage";
import {
  acceptedPhoto,
  DEFAULT_FILL_RATIO,
  DEFAULT_PHOTO_META,
  fillAspectRatio,
  GIF_KEEP_LIMIT,
  KEY_PHOTO,
  KEY_PHOTO_META,
  KEY_PHOTO_SRC,
  parsePhotoMeta,
  type PhotoMeta,
  prepareSidebarPhoto,
} from "./photo";
import type { CropResult } from "./PhotoCropDialog";

export function useSidebarPhoto() {
  const [photo, setPhoto] = useState<string | null>(() => acceptedPhoto(readStored(KEY_PHOTO)));
  const [meta, setMeta] = useState<PhotoMeta>(() => parsePhotoMeta(readStored(KEY_PHOTO_META)));
  const [processing, setProcessing] = useState(false);
  const [photoError, setPhotoError] = useState<string | null>(null);
  const [crop, setCrop] = useState<{ url: string; meta: PhotoMeta; isNewUpload: boolean } | null>(
    null,
  );
  const [fillRatio, setFillRatio] = useState(DEFAULT_FILL_RATIO);
  const cardRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);

  const measureRatio = () => {
    const card = cardRef.current?.getBoundingClientRect() ?? null;
    const spacer = spacerRef.current?.getBoundingClientRect().height ?? 0;
    return fillAspectRatio(card, meta.sizeMode, photo !== null, spacer);
  };

  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    if (!file.type.startsWith("image/")) {
      setPhotoError("Vui lòng chọn tệp hình ảnh hợp lệ.");
      return;
    }
    setProcessing(true);
    setPhotoError(null);
    try {
      const prepared = await prepareSidebarPhoto(file);
      if (file.type === "image/gif" && file.size <= GIF_KEEP_LIMIT) {
        if (!writeStored(KEY_PHOTO, prepared)) {
          setPhotoError("Ảnh quá lớn để lưu cục bộ. Vui lòng chọn ảnh khác.");
          return;
        }
        removeStored(KEY_PHOTO_SRC);
        writeStored(KEY_PHOTO_META, JSON.stringify(DEFAULT_PHOTO_META));
        setPhoto(prepared);
        setMeta({ ...DEFAULT_PHOTO_META });
        return;
      }
      setFillRatio(measureRatio());
      setCrop({
        url: prepared,
        meta: { sizeMode: meta.sizeMode, zoom: 1, offsetX: 0, offsetY: 0 },
        isNewUpload: true,
      });
    } catch (err) {
      setPhotoError(err instanceof Error && err.message ? err.message : "Không thể tải ảnh lên.");
    } finally {
      setProcessing(false);
    }
  };

  const recrop = () => {
    if (!photo) return;
    setPhotoError(null);
    const source = acceptedPhoto(readStored(KEY_PHOTO_SRC)) ?? photo;
    setFillRatio(measureRatio());
    setCrop({ url: source, meta, isNewUpload: false });
  };

  const applyCrop = (result: CropResult) => {
    if (!crop) return;
    if (!writeStored(KEY_PHOTO, result.croppedDataUrl)) {
      setPhotoError("Ảnh sau cắt quá lớn để lưu cục bộ. Vui lòng thử ảnh nhỏ hơn.");
      setCrop(null);
      return;
    }
    const next: PhotoMeta = {
      sizeMode: result.sizeMode,
      zoom: result.zoom,
      offsetX: result.offsetX,
      offsetY: result.offsetY,
    };
    writeStored(KEY_PHOTO_SRC, crop.url);
    writeStored(KEY_PHOTO_META, JSON.stringify(next));
    setPhoto(result.croppedDataUrl);
    setMeta(next);
    setPhotoError(null);
    setCrop(null);
  };

  const removePhoto = () => {
    setPhotoError(null);
    setPhoto(null);
    setMeta({ ...DEFAULT_PHOTO_META });
    removeStored(KEY_PHOTO);
    removeStored(KEY_PHOTO_SRC);
    removeStored(KEY_PHOTO_META);
  };

  return {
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
    cancelCrop: () => setCrop(null),
    removePhoto,
  };
}

export type SidebarPhoto = ReturnType<typeof useSidebarPhoto>;
