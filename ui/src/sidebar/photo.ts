// The sidebar's own photo: stored only in the page, reduced before storing.

export const KEY_PHOTO = "tessavon-sidebar-photo";
export const KEY_PHOTO_SRC = "tessavon-sidebar-photo-src";
export const KEY_PHOTO_META = "tessavon-sidebar-photo-meta";

export const GIF_KEEP_LIMIT = 2_500_000;
export const PHOTO_MAX_SIDE = 1024;
export const DEFAULT_FILL_RATIO = 0.72;

export type SizeMode = "fill" | "square" | "portrait" | "landscape";
export const SIZE_MODES: readonly SizeMode[] = ["fill", "square", "portrait", "landscape"];

export interface PhotoMeta {
  sizeMode: SizeMode;
  zoom: number;
  offsetX: number;
  offsetY: number;
}

export const DEFAULT_PHOTO_META: Readonly<PhotoMeta> = Object.freeze({
  sizeMode: "fill",
  zoom: 1,
  offsetX: 0,
  offsetY: 0,
});

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

export function parsePhotoMeta(text: string | null): PhotoMeta {
  if (text === null) return { ...DEFAULT_PHOTO_META };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { ...DEFAULT_PHOTO_META };
  }
  const o = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  return {
    sizeMode: SIZE_MODES.includes(o.sizeMode as SizeMode) ? (o.sizeMode as SizeMode) : "fill",
    zoom: num(o.zoom, 1),
    offsetX: num(o.offsetX, 0),
    offsetY: num(o.offsetY, 0),
  };
}

/** A stored picture is shown only when it is an image data URL. */
export function acceptedPhoto(value: string | null): string | null {
  return value !== null && value.startsWith("data:image/") ? value : null;
}

export interface CardBox {
  width: number;
  height: number;
}

export function fillAspectRatio(
  card: CardBox | null,
  sizeMode: SizeMode,
  hasPhoto: boolean,
  spacerHeight: number,
): number {
  if (!card || card.width <= 0 || card.height <= 0) return DEFAULT_FILL_RATIO;
  if (sizeMode === "fill" || !hasPhoto) return card.width / card.height;
  const height = spacerHeight > 0 ? card.height + spacerHeight + 16 : card.height;
  return height === 0 ? DEFAULT_FILL_RATIO : card.width / height;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === "string"
        ? resolve(reader.result)
        : reject(new Error("Không đọc được dữ liệu ảnh."));
    reader.onerror = () => reject(new Error("Lỗi đọc tệp ảnh."));
    reader.readAsDataURL(file);
  });
}

interface Decoded {
  width: number;
  height: number;
  source: CanvasImageSource;
  release(): void;
}

async function decode(file: Blob): Promise<Decoded> {
  try {
    const bitmap = await createImageBitmap(file);
    return {
      width: bitmap.width,
      height: bitmap.height,
      source: bitmap,
      release: () => bitmap.close(),
    };
  } catch {
    const url = URL.createObjectURL(file);
    try {
      const img = await new Promise<HTMLImageElement>((resolve, reject) => {
        const i = new Image();
        i.onload = () => resolve(i);
        i.onerror = () => reject(new Error("Định dạng ảnh không được hỗ trợ."));
        i.src = url;
      });
      return {
        width: img.naturalWidth,
        height: img.naturalHeight,
        source: img,
        release: () => undefined,
      };
    } finally {
      URL.revokeObjectURL(url);
    }
  }
}

export async function prepareSidebarPhoto(file: File): Promise<string> {
  if (file.type === "image/gif" && file.size <= GIF_KEEP_LIMIT) return readAsDataUrl(file);
  const image = await decode(file);
  try {
    const scale = Math.min(1, PHOTO_MAX_SIDE / Math.max(image.width, image.height, 1));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(image.width * scale));
    canvas.height = Math.max(1, Math.round(image.height * scale));
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Trình duyệt không hỗ trợ xử lý ảnh.");
    context.drawImage(image.source, 0, 0, canvas.width, canvas.height);
    const jpeg = canvas.toDataURL("image/jpeg", 0.82);
    return jpeg.startsWith("data:image/jpeg") ? jpeg : canvas.toDataURL("image/png");
  } finally {
    image.release();
  }
}
