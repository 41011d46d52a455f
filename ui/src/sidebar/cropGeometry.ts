// The crop frame's arithmetic.
import type { SizeMode } from "./photo";

export const FRAME_WIDTH = 240;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;

export function frameHeight(mode: SizeMode, fillRatio: number | undefined): number {
  switch (mode) {
    case "square":
      return 240;
    case "portrait":
      return 320;
    case "landscape":
      return 180;
    default: {
      const r0 = fillRatio && Number.isFinite(fillRatio) && fillRatio !== 0 ? fillRatio : 0.72;
      const r = Math.min(1.5, Math.max(0.5, r0));
      return Math.round(Math.min(360, Math.max(180, FRAME_WIDTH / r)));
    }
  }
}

export function clampZoom(z: number): number {
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z)) * 100) / 100;
}

export interface CropGeometry {
  shownWidth: number;
  shownHeight: number;
  maxOffX: number;
  maxOffY: number;
  offX: number;
  offY: number;
  left: number;
  top: number;
  movable: boolean;
}

const hold = (v: number, bound: number) => Math.min(bound, Math.max(-bound, v));

export function cropGeometry(
  natural: { width: number; height: number } | null,
  height: number,
  zoom: number,
  offsetX: number,
  offsetY: number,
): CropGeometry | null {
  if (!natural || natural.width <= 0 || natural.height <= 0) return null;
  const W = FRAME_WIDTH;
  const base = Math.max(W / natural.width, height / natural.height);
  const shownWidth = natural.width * base * zoom;
  const shownHeight = natural.height * base * zoom;
  const maxOffX = Math.max(0, (shownWidth - W) / 2);
  const maxOffY = Math.max(0, (shownHeight - height) / 2);
  const offX = hold(offsetX, maxOffX);
  const offY = hold(offsetY, maxOffY);
  return {
    shownWidth,
    shownHeight,
    maxOffX,
    maxOffY,
    offX,
    offY,
    left: (W - shownWidth) / 2 + offX,
    top: (height - shownHeight) / 2 + offY,
    movable: maxOffX > 0.5 || maxOffY > 0.5,
  };
}

/** Zooming keeps the point under the frame's centre: offsets scale with the zoom. */
export function zoomTo(
  current: { zoom: number; offsetX: number; offsetY: number },
  z: number,
): { zoom: number; offsetX: number; offsetY: number } | null {
  const next = clampZoom(z);
  if (next === current.zoom || !(current.zoom > 0)) return null;
  const f = next / current.zoom;
  return { zoom: next, offsetX: current.offsetX * f, offsetY: current.offsetY * f };
}
