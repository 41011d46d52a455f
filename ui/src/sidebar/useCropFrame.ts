// The crop frame of the photo dialog: its shape, zoom and offsets, the
// picture's natural size once it has loaded, and the drag, keys and wheel
// that move and zoom the picture inside the frame.
import {
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";
import { cropGeometry, frameHeight, zoomTo, ZOOM_MAX, ZOOM_MIN } from "./cropGeometry";
import type { PhotoMeta, SizeMode } from "./photo";

type Natural = { width: number; height: number };

function naturalOf(img: HTMLImageElement | null): Natural | null {
  return img && img.complete && img.naturalWidth > 0 && img.naturalHeight > 0
    ? { width: img.naturalWidth, height: img.naturalHeight }
    : null;
}

export function useCropFrame(start: PhotoMeta, fillAspectRatio: number | undefined) {
  const imgRef = useRef<HTMLImageElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const [sizeMode, setSizeMode] = useState<SizeMode>(start.sizeMode);
  const [zoom, setZoomState] = useState(() => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, start.zoom)));
  const zoomRef = useRef(zoom);
  const [offsetX, setOffsetX] = useState(start.offsetX);
  const [offsetY, setOffsetY] = useState(start.offsetY);
  const [dragging, setDragging] = useState(false);
  const [natural, setNatural] = useState<Natural | null>(null);
  const endDrag = useRef<(() => void) | null>(null);

  const height = frameHeight(sizeMode, fillAspectRatio);
  const geometry = cropGeometry(natural, height, zoom, offsetX, offsetY);
  const geometryRef = useRef(geometry);
  geometryRef.current = geometry;

  const stopDrag = useCallback(() => {
    endDrag.current?.();
    endDrag.current = null;
  }, []);

  // A picture the engine had ready before the load event was listened to.
  useEffect(() => {
    const ready = naturalOf(imgRef.current);
    if (ready) setNatural(ready);
    return stopDrag;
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

  // The wheel zooms the picture, not the page behind the dialog.
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame) return undefined;
    const onWheel = (e: WheelEvent) => {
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

  /** The picture loaded: whether it has a size to crop. */
  const imageLoaded = (img: HTMLImageElement): boolean => {
    const size = naturalOf(img);
    if (size) setNatural(size);
    return size !== null;
  };

  return {
    imgRef,
    frameRef,
    sizeMode,
    setSizeMode,
    zoom,
    setZoom,
    reset,
    height,
    geometry,
    dragging,
    onPointerDown,
    onKeyDown,
    imageLoaded,
    imageFailed: () => setNatural(null),
  };
}
