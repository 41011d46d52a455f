// Redraws an image data URL into a JPEG of at most 360 px on its longer side.
// Never fails: any failure answers the source unchanged.

export const THUMBNAIL_SIDE = 360;

interface Drawable {
  width: number;
  height: number;
  source: CanvasImageSource;
  release(): void;
}

// fetch("data:...") is refused under the page's connect-src, so the bytes are
// decoded here instead.
export function dataUrlToBlob(url: string): Blob {
  const comma = url.indexOf(",");
  if (!url.startsWith("data:") || comma < 0) throw new Error("not a data URL");
  const header = url.slice(5, comma);
  const body = url.slice(comma + 1);
  const parts = header.split(";");
  const type = parts[0] || "application/octet-stream";
  if (parts.includes("base64")) {
    const binary = atob(body);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return new Blob([bytes], { type });
  }
  return new Blob([decodeURIComponent(body)], { type });
}

async function decodeWithBitmap(url: string): Promise<Drawable> {
  if (typeof createImageBitmap !== "function") throw new Error("no image bitmaps");
  const bitmap = await createImageBitmap(dataUrlToBlob(url));
  return {
    width: bitmap.width,
    height: bitmap.height,
    source: bitmap,
    release: () => bitmap.close(),
  };
}

function decodeWithElement(url: string): Promise<Drawable> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () =>
      resolve({
        width: img.naturalWidth,
        height: img.naturalHeight,
        source: img,
        release: () => undefined,
      });
    img.onerror = () => reject(new Error("image decode failed"));
    img.src = url;
  });
}

function redraw(url: string, image: Drawable): string {
  const largest = Math.max(image.width, image.height, 1);
  if (largest <= THUMBNAIL_SIDE) return url;
  const scale = THUMBNAIL_SIDE / largest;
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(image.width * scale));
  canvas.height = Math.max(1, Math.round(image.height * scale));
  const context = canvas.getContext("2d");
  if (!context) return url;
  context.drawImage(image.source, 0, 0, canvas.width, canvas.height);
  const jpeg = canvas.toDataURL("image/jpeg", 0.76);
  return jpeg.startsWith("data:image/jpeg") ? jpeg : url;
}

export async function downscaleDataUrl(url: string): Promise<string> {
  if (url.startsWith("data:image/svg+xml")) return url;
  try {
    const image = await decodeWithBitmap(url);
    try {
      return redraw(url, image);
    } finally {
      image.release();
    }
  } catch {
    try {
      const image = await decodeWithElement(url);
      return redraw(url, image);
    } catch {
      return url;
    }
  }
}
