// @vitest-environment jsdom
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DriveFile, LocalFileEntry } from "../api/types";

const api = vi.hoisted(() => ({
  getDriveThumbnail: vi.fn<(file: unknown) => Promise<string>>(),
  getLocalImageThumbnail: vi.fn<(path: string) => Promise<string>>(),
}));
vi.mock("../api/commandApi", () => ({ commandApi: api }));

import { DriveTilePreview, LocalTilePreview } from "../tiles/TilePreview";
import { file as fixtureFile } from "./driveFileFixture";
import { mountDomHost, unmountDomHost } from "./domHost";

// A hand-driven intersection observer: the test says when a box comes near.
class FakeObserver {
  static all: FakeObserver[] = [];
  targets: Element[] = [];
  disconnected = false;
  constructor(
    public callback: (entries: { isIntersecting: boolean; target: Element }[]) => void,
    public options: { rootMargin?: string },
  ) {
    FakeObserver.all.push(this);
  }
  observe(el: Element) {
    this.targets.push(el);
  }
  disconnect() {
    this.disconnected = true;
  }
  unobserve() {}
  takeRecords() {
    return [];
  }
}

function live() {
  return FakeObserver.all.filter((o) => !o.disconnected);
}

async function comeNear() {
  await act(async () => {
    for (const o of live())
      o.callback(o.targets.map((target) => ({ isIntersecting: true, target })));
  });
}

let container: HTMLDivElement;
let root: Root;

async function render(node: React.ReactNode) {
  await act(async () => root.render(node));
}

const flush = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });

function driveFile(over: Partial<DriveFile> = {}): DriveFile {
  return fixtureFile({ id: "img1", name: "cat.png", mimeType: "image/png", size: 1000, ...over });
}

function entry(over: Partial<LocalFileEntry> = {}): LocalFileEntry {
  return {
    name: "cat.png",
    path: "C:\\Pics\\cat.png",
    size: 1000,
    modifiedMs: null,
    isDir: false,
    ...over,
  };
}

const q = (sel: string) => container.querySelector(sel);

beforeEach(() => {
  FakeObserver.all = [];
  (globalThis as unknown as { IntersectionObserver: unknown }).IntersectionObserver = FakeObserver;
  api.getDriveThumbnail.mockReset();
  api.getLocalImageThumbnail.mockReset();
  ({ host: container, root } = mountDomHost());
});

afterEach(async () => {
  await unmountDomHost({ host: container, root });
});

describe("tile previews", () => {
  it("asks only once near, shows the skeleton while loading and the picture after", async () => {
    let answer!: (url: string) => void;
    api.getDriveThumbnail.mockImplementation(() => new Promise((r) => (answer = r)));
    await render(<DriveTilePreview file={driveFile()} />);
    expect(api.getDriveThumbnail).not.toHaveBeenCalled();
    expect(live()).toHaveLength(1);
    expect(live()[0].options.rootMargin).toBe("200px");
    expect(q(".drive-card-preview")?.className).toBe("drive-card-preview tone-image");
    expect(q(".thumb-skeleton")).toBeNull();

    await comeNear();
    expect(api.getDriveThumbnail).toHaveBeenCalledTimes(1);
    expect(live()).toHaveLength(0);
    expect(q(".thumb-skeleton")).not.toBeNull();
    expect(q(".drive-card-type-icon svg")?.getAttribute("data-glyph")).toBe("image");

    await act(async () => answer("data:image/png;base64,AAAA"));
    const img = q("img.drive-card-img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(img.alt).toBe("cat.png");
    expect(img.getAttribute("draggable")).toBe("false");
    expect(q(".drive-card-placeholder")).toBeNull();
    expect(q(".drive-card-badge")?.textContent).toBe("PNG");

    // A broken picture brings the glyph back.
    await act(async () => img.dispatchEvent(new Event("error")));
    expect(q("img")).toBeNull();
    expect(q(".drive-card-type-icon")).not.toBeNull();
  });

  it("an incapable tile never observes and never asks", async () => {
    await render(
      <>
        <DriveTilePreview
          file={driveFile({
            id: "big",
            name: "huge.jpg",
            mimeType: "image/jpeg",
            size: 20_971_520,
          })}
        />
        <DriveTilePreview
          file={driveFile({ id: "pdf", name: "a.pdf", mimeType: "application/pdf" })}
        />
        <LocalTilePreview
          entry={entry({ name: "image.PNG", path: "C:\\big.png", size: 16 * 1024 * 1024 })}
        />
      </>,
    );
    expect(FakeObserver.all).toHaveLength(0);
    await comeNear();
    expect(api.getDriveThumbnail).not.toHaveBeenCalled();
    expect(api.getLocalImageThumbnail).not.toHaveBeenCalled();
    const glyphs = Array.from(container.querySelectorAll(".drive-card-type-icon svg")).map((s) =>
      s.getAttribute("data-glyph"),
    );
    expect(glyphs).toEqual(["image", "file-text", "image"]);
    const badges = Array.from(container.querySelectorAll(".drive-card-badge")).map(
      (b) => b.textContent,
    );
    expect(badges).toEqual(["JPG", "PDF", "PNG"]);
    expect(container.querySelectorAll(".thumb-skeleton")).toHaveLength(0);
  });

  it("a Drive video with a thumbnail link asks for it", async () => {
    api.getDriveThumbnail.mockResolvedValue("data:image/jpeg;base64,BBBB");
    const f = driveFile({
      id: "v1",
      name: "trip.mp4",
      mimeType: "video/mp4",
      size: 9e8,
      thumbnailLink: "https://lh3/v",
    });
    await render(<DriveTilePreview file={f} />);
    await comeNear();
    await flush();
    expect(api.getDriveThumbnail).toHaveBeenCalledWith(f);
    expect(q("img")?.getAttribute("src")).toBe("data:image/jpeg;base64,BBBB");
    expect(q(".drive-card-badge")?.className).toBe("drive-card-badge tone-video");
  });

  it("a failed local thumbnail keeps glyph and badge and is not asked again", async () => {
    api.getLocalImageThumbnail.mockRejectedValue("Ảnh vượt quá giới hạn");
    const e = entry();
    await render(<LocalTilePreview entry={e} />);
    await comeNear();
    await flush();
    expect(api.getLocalImageThumbnail).toHaveBeenCalledTimes(1);
    expect(api.getLocalImageThumbnail).toHaveBeenCalledWith("C:\\Pics\\cat.png");
    expect(q("img")).toBeNull();
    expect(q(".drive-card-type-icon")).not.toBeNull();
    expect(q(".drive-card-badge")?.textContent).toBe("PNG");
    expect(q(".drive-card-preview")?.getAttribute("data-status")).toBe("error");
    // A new record of the same path (a refreshed listing) and nearness again do not ask.
    await render(<LocalTilePreview entry={{ ...e, modifiedMs: 5 }} />);
    await comeNear();
    await flush();
    expect(api.getLocalImageThumbnail).toHaveBeenCalledTimes(1);
  });

  it("a local tile asks again when its path changes, and drops a late answer of the old path", async () => {
    let first!: (url: string) => void;
    api.getLocalImageThumbnail.mockImplementationOnce(() => new Promise((r) => (first = r)));
    api.getLocalImageThumbnail.mockResolvedValueOnce("data:image/jpeg;base64,NEW");
    await render(<LocalTilePreview entry={entry()} />);
    await comeNear();
    await render(
      <LocalTilePreview entry={entry({ name: "dog.png", path: "C:\\Pics\\dog.png" })} />,
    );
    // Identity changed: near is false again, so nothing is asked until it comes near.
    expect(api.getLocalImageThumbnail).toHaveBeenCalledTimes(1);
    await comeNear();
    await flush();
    expect(api.getLocalImageThumbnail).toHaveBeenLastCalledWith("C:\\Pics\\dog.png");
    await act(async () => first("data:image/jpeg;base64,OLD"));
    expect(q("img")?.getAttribute("src")).toBe("data:image/jpeg;base64,NEW");
    expect(q("img")?.getAttribute("loading")).toBe("lazy");
    expect(q("img")?.getAttribute("alt")).toBe("dog.png");
  });

  it("a Drive tile asks again for every new record of the same file", async () => {
    api.getDriveThumbnail.mockResolvedValue("data:image/png;base64,AAAA");
    const f = driveFile();
    await render(<DriveTilePreview file={f} />);
    await comeNear();
    await flush();
    await render(<DriveTilePreview file={f} />);
    await flush();
    expect(api.getDriveThumbnail).toHaveBeenCalledTimes(1);
    await render(<DriveTilePreview file={{ ...f }} />);
    await flush();
    expect(api.getDriveThumbnail).toHaveBeenCalledTimes(2);
    // A new thumbnail link is a new identity: it waits to come near again.
    await render(<DriveTilePreview file={{ ...f, thumbnailLink: "https://lh3/new" }} />);
    await flush();
    expect(api.getDriveThumbnail).toHaveBeenCalledTimes(2);
    expect(live()).toHaveLength(1);
  });

  it("a folder tile shows the folder glyph and badge", async () => {
    await render(
      <LocalTilePreview
        entry={entry({ name: "Photos", path: "C:\\Photos", isDir: true, size: 0 })}
      />,
    );
    expect(q(".drive-card-preview")?.className).toBe("drive-card-preview tone-folder");
    expect(q(".drive-card-type-icon svg")?.getAttribute("data-glyph")).toBe("folder");
    expect(q(".drive-card-type-icon svg")?.getAttribute("width")).toBe("36");
    expect(q(".drive-card-badge")?.textContent).toBe("Thư mục");
    expect(FakeObserver.all).toHaveLength(0);
  });
});
