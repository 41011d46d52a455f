// @vitest-environment jsdom
// The pane's loads, refreshes and hand-offs with a scripted command layer:
// which request wins, when a refresh may run, and what the callbacks get.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LocalFileEntry, LocalListing } from "../api/types";

const mocks = vi.hoisted(() => ({
  listLocalFiles: vi.fn<(path: string | null, showHidden: boolean) => Promise<LocalListing>>(),
  createLocalFolder: vi.fn<(parent: string, name: string) => Promise<unknown>>(),
  getLocalImagePreview: vi.fn<(path: string) => Promise<string>>(),
  getLocalImageThumbnail: vi.fn<(path: string) => Promise<string>>(),
  handlers: new Map<string, (payload: unknown) => void>(),
  openNativeDialog: vi.fn<(options: unknown) => Promise<string | string[] | null>>(),
}));

vi.mock("../api/commandApi", () => ({
  commandApi: {
    listLocalFiles: mocks.listLocalFiles,
    createLocalFolder: mocks.createLocalFolder,
    getLocalImagePreview: mocks.getLocalImagePreview,
    getLocalImageThumbnail: mocks.getLocalImageThumbnail,
  },
}));
vi.mock("../ipc/bridge", async (original) => ({
  ...(await original<typeof import("../ipc/bridge")>()),
  listen: (event: string, handler: (payload: unknown) => void) => {
    mocks.handlers.set(event, handler);
    return () => mocks.handlers.delete(event);
  },
}));
vi.mock("../ipc/shell", () => ({ openNativeDialog: mocks.openNativeDialog }));

import { LocalPane, type LocalPaneProps } from "../local/LocalPane";
import { giveFileListsRoom } from "./listRoom";
import { deferred } from "./deferred";
import { mountDomHost, unmountDomHost } from "./domHost";

giveFileListsRoom();

function entry(dir: string, name: string, over: Partial<LocalFileEntry> = {}): LocalFileEntry {
  return { name, path: `${dir}\\${name}`, size: 10, modifiedMs: 1, isDir: false, ...over };
}

function folder(
  path: string,
  entries: LocalFileEntry[],
  parentPath: string | null = "C:\\",
): LocalListing {
  return { currentPath: path, parentPath, homePath: "C:\\Users\\An", roots: [], entries };
}

const HOME = folder("C:\\Users\\An", [
  entry("C:\\Users\\An", "a.txt"),
  entry("C:\\Users\\An", "Big", { isDir: true, size: 0 }),
]);
const BIG = folder("C:\\Users\\An\\Big", [entry("C:\\Users\\An\\Big", "x.bin")], "C:\\Users\\An");

let container: HTMLDivElement;
let root: Root;
let props: LocalPaneProps;

async function mount(over: Partial<LocalPaneProps> = {}) {
  props = {
    targetDriveFolderName: "Dự án",
    busy: false,
    onCurrentPathChange: vi.fn(),
    onUploadPaths: vi.fn(async () => undefined),
    onSyncFolder: vi.fn(async () => undefined),
    onCompressAndUpload: vi.fn(async () => undefined),
    ...over,
  };
  await act(async () => root.render(<LocalPane {...props} />));
}

const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

const names = () =>
  Array.from(container.querySelectorAll(".local-name-cell")).map((c) => c.textContent);
const button = (label: string) =>
  Array.from(container.querySelectorAll("button")).find(
    (b) => b.getAttribute("aria-label") === label || b.textContent === label,
  ) as HTMLButtonElement | undefined;
const click = (el: Element | undefined | null) => act(async () => (el as HTMLElement).click());
// The banner's sentence, and the technical text behind "Chi tiết".
const banner = () =>
  container.querySelector(".pane-panel .error-banner .error-summary")?.textContent ?? null;
const bannerDetail = () =>
  container.querySelector(".pane-panel .error-banner .error-detail code")?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"],
  });
  localStorage.clear();
  mocks.handlers.clear();
  mocks.listLocalFiles.mockReset();
  mocks.createLocalFolder.mockReset();
  mocks.openNativeDialog.mockReset();
  ({ host: container, root } = mountDomHost());
});

afterEach(async () => {
  await unmountDomHost({ host: container, root });
  vi.useRealTimers();
});

describe("loading", () => {
  it("opens the stored folder, stores every ordinary load and tells the Drive browser", async () => {
    localStorage.setItem("tessavon-local-path", "C:\\Users\\An");
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount();
    await settle();
    expect(mocks.listLocalFiles).toHaveBeenCalledWith("C:\\Users\\An", false);
    expect(names()).toEqual(["Big", "a.txt"]);
    expect(props.onCurrentPathChange).toHaveBeenLastCalledWith("C:\\Users\\An");
    expect(localStorage.getItem("tessavon-local-view-mode")).toBe("list");
    mocks.listLocalFiles.mockResolvedValue(BIG);
    await click(button("Big"));
    await settle();
    expect(localStorage.getItem("tessavon-local-path")).toBe("C:\\Users\\An\\Big");
    expect(names()).toEqual(["x.bin"]);
  });

  it("a vanished stored folder falls back home silently and keeps the stored key", async () => {
    localStorage.setItem("tessavon-local-path", "D:\\Gone");
    mocks.listLocalFiles.mockImplementation(async (path) => {
      if (path) throw "Dữ liệu đầu vào không hợp lệ: Thư mục không tồn tại: D:\\Gone";
      return HOME;
    });
    await mount();
    await settle();
    expect(mocks.listLocalFiles.mock.calls).toEqual([
      ["D:\\Gone", false],
      [null, false],
    ]);
    expect(names()).toEqual(["Big", "a.txt"]);
    expect(banner()).toBeNull();
    expect(localStorage.getItem("tessavon-local-path")).toBe("D:\\Gone");
  });

  it("when home fails too, the first failure is shown", async () => {
    localStorage.setItem("tessavon-local-path", "D:\\Gone");
    mocks.listLocalFiles.mockImplementation(async (path) => {
      throw path ? "first failure" : "home failure";
    });
    await mount();
    await settle();
    expect(banner()).toBe(
      "Đã có lỗi không mong muốn; hãy thử lại, và nếu lỗi lặp lại hãy xem phần Chi tiết.",
    );
    expect(bannerDetail()).toBe("first failure");
    expect(container.querySelector(".local-crumb-empty")?.textContent).toBe("...");
  });

  it("a slow folder is not overtaken by refreshes of the folder being left", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount();
    await settle();
    const slow = deferred<LocalListing>();
    mocks.listLocalFiles.mockReturnValueOnce(slow.promise);
    await click(button("Big"));
    const calls = mocks.listLocalFiles.mock.calls.length;
    // Intervals and a finished download while the folder loads: nothing is sent.
    mocks.handlers.get("transfer:update")?.({ direction: "download", status: "completed" });
    await advance(16_000);
    expect(mocks.listLocalFiles.mock.calls.length).toBe(calls);
    expect(container.querySelector(".local-table-note")?.textContent).toBe("Đang đọc thư mục...");
    await act(async () => slow.resolve(BIG));
    expect(names()).toEqual(["x.bin"]);
  });

  it("only the latest request takes effect", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount();
    await settle();
    const first = deferred<LocalListing>();
    const second = deferred<LocalListing>();
    mocks.listLocalFiles.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    await click(button("Big"));
    await click(button("Làm mới thư mục máy tính"));
    await act(async () => second.resolve(HOME));
    await act(async () => first.resolve(BIG));
    expect(names()).toEqual(["Big", "a.txt"]);
    expect(localStorage.getItem("tessavon-local-path")).toBe("C:\\Users\\An");
  });
});

describe("automatic refresh", () => {
  it("runs every 5 s while active, keeps an unchanged listing and the selection of what stays", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount();
    await settle();
    const cells = container.querySelectorAll(".local-name-cell");
    await advance(5_000);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(2);
    // Same answer: the same elements stay.
    expect(container.querySelectorAll(".local-name-cell")[0]).toBe(cells[0]);

    const a = container.querySelector('input[aria-label="Chọn a.txt"]') as HTMLInputElement;
    const big = container.querySelector('input[aria-label="Chọn Big"]') as HTMLInputElement;
    await click(a);
    await click(big);
    expect(button("Tải lên Drive (2)")).toBeDefined();
    mocks.listLocalFiles.mockResolvedValue(folder("C:\\Users\\An", [HOME.entries[1]]));
    await advance(5_000);
    expect(names()).toEqual(["Big"]);
    expect(button("Tải lên Drive (1)")).toBeDefined();
    // Silent refreshes do not store the folder.
    expect(localStorage.getItem("tessavon-local-path")).toBe("C:\\Users\\An");
  });

  it("pauses while busy, while a dialog is open and while inactive; runs 150 ms after activation", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount({ busy: true });
    await settle();
    await advance(11_000);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);

    await act(async () => root.render(<LocalPane {...props} busy={false} />));
    const dialog = document.createElement("dialog");
    dialog.setAttribute("open", "");
    document.body.appendChild(dialog);
    await advance(11_000);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);
    dialog.remove();

    await act(async () => root.render(<LocalPane {...props} busy={false} isActive={false} />));
    await advance(11_000);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);
    await act(async () => root.render(<LocalPane {...props} busy={false} isActive />));
    await advance(149);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(2);
    // Within 2 s of that, the window's focus does nothing.
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(2);
    await advance(2_000);
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(3);
  });

  it("a finished download refreshes 600 ms after the last one, even inactive and behind a dialog", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount({ isActive: false });
    await settle();
    const dialog = document.createElement("dialog");
    dialog.setAttribute("open", "");
    document.body.appendChild(dialog);
    const update = mocks.handlers.get("transfer:update")!;
    update({ direction: "upload", status: "completed" });
    update({ direction: "download", status: "running" });
    await advance(1_000);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);
    update({ direction: "download", status: "completed" });
    await advance(400);
    update({ direction: "download", status: "completed" });
    await advance(599);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(2);
    dialog.remove();
  });

  it("a kept archive reloads only the folder it landed in", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount();
    await settle();
    const zip = mocks.handlers.get("zip:progress")!;
    await act(async () =>
      zip({ jobId: "j", status: "completed", keepLocalCopy: true, localDir: "C:\\Other" }),
    );
    await act(async () =>
      zip({ jobId: "j", status: "completed", keepLocalCopy: false, localDir: "C:\\Users\\An" }),
    );
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);
    await act(async () =>
      zip({ jobId: "j", status: "completed", keepLocalCopy: true, localDir: "C:\\Users\\An" }),
    );
    await settle();
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(2);
  });
});

describe("hand-offs", () => {
  it("the ZIP request carries the options and the open folder; a failure keeps the dialog and shows the text", async () => {
    HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
      this.setAttribute("open", "");
    };
    HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
      this.removeAttribute("open");
      this.dispatchEvent(new Event("close"));
    };
    mocks.listLocalFiles.mockResolvedValue(HOME);
    const onCompressAndUpload = vi.fn(async () => {
      throw "Dữ liệu đầu vào không hợp lệ: tên sai";
    });
    await mount({ onCompressAndUpload });
    await settle();
    await click(container.querySelector('input[aria-label="Chọn a.txt"]'));
    await click(button("Nén và tải lên (1)"));
    const input = container.querySelector("#zip-archive-name-input") as HTMLInputElement;
    expect(input.value).toBe("a.zip");
    const zipForm = container.querySelector("dialog.zip-dialog form") as HTMLFormElement;
    await act(async () => zipForm.requestSubmit());
    await settle();
    expect(onCompressAndUpload).toHaveBeenCalledWith({
      paths: ["C:\\Users\\An\\a.txt"],
      archiveName: "a.zip",
      compressionLevel: "balanced",
      keepLocalCopy: false,
      localDir: "C:\\Users\\An",
    });
    expect(banner()).toBe("tên sai.");
    expect(bannerDetail()).toBe("Dữ liệu đầu vào không hợp lệ: tên sai");
    expect(container.querySelector("dialog.zip-dialog")?.hasAttribute("open")).toBe(true);
    // The selection stays for another try.
    expect(button("Nén và tải lên (1)")).toBeDefined();
  });

  it("a sync failure is shown in the pane; without the callback there is no sync button", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    const onSyncFolder = vi.fn(async () => {
      throw "Lỗi Google Drive API (403)";
    });
    await mount({ onSyncFolder });
    await settle();
    await click(button("Đồng bộ"));
    await settle();
    expect(onSyncFolder).toHaveBeenCalledWith("C:\\Users\\An");
    expect(banner()).toBe(
      "Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.",
    );
    expect(bannerDetail()).toBe("Lỗi Google Drive API (403)");

    await act(async () => root.render(<LocalPane {...props} onSyncFolder={undefined} />));
    expect(button("Đồng bộ")).toBeUndefined();
    await act(async () => root.render(<LocalPane {...props} canSyncToDrive={false} />));
    const sync = button("Đồng bộ")!;
    expect(sync.disabled).toBe(true);
    expect(sync.title).toBe(
      "Hãy mở 1 thư mục trong Drive của tôi hoặc Bộ nhớ dùng chung để đồng bộ",
    );
  });

  it("the folder picker starts in the open folder; its failure is shown", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    mocks.openNativeDialog.mockRejectedValueOnce("dialog refused");
    await mount();
    await settle();
    await click(button("Mở thư mục khác"));
    await settle();
    expect(mocks.openNativeDialog).toHaveBeenCalledWith({
      directory: true,
      multiple: false,
      title: "Chọn thư mục trên máy tính",
      defaultPath: "C:\\Users\\An",
    });
    expect(banner()).toBe(
      "Đã có lỗi không mong muốn; hãy thử lại, và nếu lỗi lặp lại hãy xem phần Chi tiết.",
    );
    expect(bannerDetail()).toBe("dialog refused");
    mocks.openNativeDialog.mockResolvedValueOnce(null);
    await click(button("Mở thư mục khác"));
    await settle();
    expect(mocks.listLocalFiles).toHaveBeenCalledTimes(1);
  });

  it("uploads from the selection clear it; a single row's upload leaves it", async () => {
    mocks.listLocalFiles.mockResolvedValue(HOME);
    await mount();
    await settle();
    await click(container.querySelector('input[aria-label="Chọn Big"]'));
    await click(button("Tải a.txt lên Drive"));
    expect(props.onUploadPaths).toHaveBeenLastCalledWith(["C:\\Users\\An\\a.txt"]);
    expect(button("Tải lên Drive (1)")).toBeDefined();
    await click(button("Tải lên Drive (1)"));
    await settle();
    expect(props.onUploadPaths).toHaveBeenLastCalledWith(["C:\\Users\\An\\Big"]);
    expect(button("Tải lên Drive (0)")?.disabled).toBe(true);
  });
});
