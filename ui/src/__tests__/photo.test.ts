import { describe, expect, it } from "vitest";
import { clampZoom, cropGeometry, frameHeight, zoomTo } from "../sidebar/cropGeometry";
import {
  acceptedPhoto,
  DEFAULT_PHOTO_META,
  fillAspectRatio,
  parsePhotoMeta,
} from "../sidebar/photo";

describe("photo settings", () => {
  it("read strictly", () => {
    expect(parsePhotoMeta(null)).toEqual(DEFAULT_PHOTO_META);
    expect(parsePhotoMeta("not json")).toEqual(DEFAULT_PHOTO_META);
    expect(parsePhotoMeta('{"sizeMode":"circle","zoom":"2","offsetX":3}')).toEqual({
      sizeMode: "fill",
      zoom: 1,
      offsetX: 3,
      offsetY: 0,
    });
    expect(parsePhotoMeta('{"sizeMode":"portrait","zoom":2.5,"offsetX":-4,"offsetY":6}')).toEqual({
      sizeMode: "portrait",
      zoom: 2.5,
      offsetX: -4,
      offsetY: 6,
    });
  });
  it("shows only image data URLs", () => {
    expect(acceptedPhoto("data:image/png;base64,AA==")).toBe("data:image/png;base64,AA==");
    expect(acceptedPhoto("https://example.com/x.png")).toBeNull();
    expect(acceptedPhoto("data:text/html,<script>")).toBeNull();
    expect(acceptedPhoto(null)).toBeNull();
  });
  it("measures the fill aspect ratio", () => {
    expect(fillAspectRatio(null, "fill", true, 0)).toBe(0.72);
    expect(fillAspectRatio({ width: 200, height: 0 }, "fill", true, 0)).toBe(0.72);
    expect(fillAspectRatio({ width: 200, height: 250 }, "fill", true, 0)).toBe(0.8);
    expect(fillAspectRatio({ width: 200, height: 250 }, "square", false, 50)).toBe(0.8);
    expect(fillAspectRatio({ width: 200, height: 200 }, "square", true, 84)).toBe(200 / 300);
    expect(fillAspectRatio({ width: 200, height: 200 }, "square", true, 0)).toBe(1);
  });
});

describe("crop frame", () => {
  it.each([
    [0.72, 333],
    [2, 180],
    [0.3, 360],
    [undefined, 333],
    [0, 333],
  ])("fill height with ratio %s is %s", (r, h) => expect(frameHeight("fill", r)).toBe(h));
  it("fixed shapes", () => {
    expect(frameHeight("square", 1)).toBe(240);
    expect(frameHeight("portrait", 1)).toBe(320);
    expect(frameHeight("landscape", 1)).toBe(180);
  });
  it("a picture of the frame's shape cannot move at zoom 1", () => {
    const g = cropGeometry({ width: 480, height: 480 }, 240, 1, 30, 30)!;
    expect(g.movable).toBe(false);
    expect(g.offX).toBe(0);
    expect(g.left).toBe(0);
    expect(cropGeometry({ width: 0, height: 10 }, 240, 1, 0, 0)).toBeNull();
  });
  it("offsets are held within the bounds of the new frame", () => {
    const portrait = cropGeometry({ width: 1000, height: 1000 }, 320, 1, 0, 0)!;
    expect(portrait.maxOffX).toBe(40);
    const land = cropGeometry({ width: 1000, height: 1000 }, 180, 1, 40, 10)!;
    expect(land.maxOffY).toBe(30);
    expect(land.offX).toBe(0);
    expect(land.offY).toBe(10);
  });
  it("zooming scales the offsets and stops at the limits", () => {
    expect(zoomTo({ zoom: 1, offsetX: 10, offsetY: -4 }, 2)).toEqual({
      zoom: 2,
      offsetX: 20,
      offsetY: -8,
    });
    expect(zoomTo({ zoom: 2, offsetX: 20, offsetY: -8 }, 1)).toEqual({
      zoom: 1,
      offsetX: 10,
      offsetY: -4,
    });
    expect(zoomTo({ zoom: 4, offsetX: 0, offsetY: 0 }, 4.08)).toBeNull();
    expect(zoomTo({ zoom: 4, offsetX: 0, offsetY: 0 }, 4.1)).toBeNull();
    expect(clampZoom(1.234)).toBe(1.23);
  });
});
