// The cropped picture: what the frame shows, drawn at twice its size, as a
// JPEG data URL (PNG where the engine cannot write JPEG).
import { type CropGeometry, FRAME_WIDTH } from "./cropGeometry";

export function croppedDataUrl(img: HTMLImageElement, g: CropGeometry, height: number): string {
  const canvas = document.createElement("canvas");
  canvas.width = FRAME_WIDTH * 2;
  canvas.height = height * 2;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Không khởi tạo được canvas để cắt ảnh.");
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(img, g.left * 2, g.top * 2, g.shownWidth * 2, g.shownHeight * 2);
  const url = canvas.toDataURL("image/jpeg", 0.9);
  return url.startsWith("data:image/jpeg") ? url : canvas.toDataURL("image/png");
}
