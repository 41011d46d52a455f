// @vitest-environment jsdom
// The Drive browser with a scripted command layer: how partial answers of
// the batch commands show, and what a download asks for.
import { act } from "react";
import { describe, expect, it } from "vitest";
import { shareHistory } from "../share/shareModel";
import {
  ROOT,
  container,
  mount,
  settle,
  advance,
  rowNames,
  button,
  click,
  checkbox,
} from "./driveBrowserHarness";
import { mocks } from "./driveBrowserMocks";

describe("batch answers", () => {
  it("a partly failed deletion removes what was deleted and reports the first failure", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount();
    await settle();
    await act(async () => checkbox("Chọn Beta").click());
    await act(async () => checkbox("Chọn ghi chú.txt").click());
    await click(
      button("Xóa 2 mục đã chọn") ?? container.querySelector(".pane-header-actions .btn-danger")!,
    );
    expect(document.querySelector("dialog.delete-dialog h1")?.textContent).toBe(
      "Xóa 2 mục trên Google Drive",
    );
    mocks.deleteDriveFiles.mockResolvedValue({
      deletedIds: ["n1"],
      failed: [
        "fb1234567890: Lỗi Google Drive API (403): The user does not have sufficient permissions",
      ],
    });
    await click(button("Chuyển vào Thùng rác"));
    await settle();
    expect(mocks.deleteDriveFiles).toHaveBeenCalledWith(["fb", "n1"], false);
    expect(rowNames()).toEqual(["Alpha", "Beta"]);
    expect(document.querySelector("dialog.delete-dialog")).toBeNull();
    expect(container.querySelector(".error-banner .error-summary")?.textContent).toBe(
      "Không thể xóa 1 mục: Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.",
    );
    expect(checkbox("Chọn Beta").checked).toBe(true);
    // An action's banner hides itself after a while.
    await advance(8_000);
    expect(container.querySelector(".error-banner")).toBeNull();
  });

  it("a share answer with failures only shows the banner and leaves the history alone", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount();
    await settle();
    mocks.createDriveShareLinks.mockResolvedValue({
      links: [],
      failed: ["n1: Lỗi Google Drive API (500): boom"],
    });
    await click(container.querySelector('button[aria-label="Lấy link chia sẻ ghi chú.txt"]')!);
    await settle();
    // Nothing is public before the person says yes once.
    expect(mocks.createDriveShareLinks).not.toHaveBeenCalled();
    expect(document.querySelector(".share-confirm-dialog .dialog-title")?.textContent).toBe(
      'Chia sẻ công khai "ghi chú.txt"?',
    );
    await click(button("Tạo link công khai (Chỉ xem)"));
    await settle();
    expect(mocks.createDriveShareLinks).toHaveBeenCalledTimes(1);
    expect(mocks.createDriveShareLinks).toHaveBeenCalledWith(["n1"], "reader");
    expect(container.querySelector(".error-banner .error-summary")?.textContent).toBe(
      "Không thể tạo link chia sẻ cho 1 mục: Google Drive đang gặp sự cố; hãy thử lại sau ít phút.",
    );
    expect(container.querySelector(".error-banner .error-detail code")?.textContent).toBe(
      "Không thể tạo link chia sẻ cho 1 mục: n1: Lỗi Google Drive API (500): boom",
    );
    expect(container.querySelector(".share-result-banner")).toBeNull();
    expect(shareHistory()).toEqual([]);
  });

  it("a rename to the same name, spaces aside, closes without a request", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount();
    await settle();
    const row = Array.from(container.querySelectorAll(".drive-table tbody tr")).find((r) =>
      r.textContent?.includes("ghi chú"),
    )!;
    await act(async () =>
      row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 50, clientY: 50 })),
    );
    await click(
      Array.from(document.querySelectorAll("[role=menuitem]")).find(
        (b) => b.textContent === "Đổi tên",
      )!,
    );
    const input = document.querySelector<HTMLInputElement>("#rename-drive-input")!;
    expect(input.value).toBe("ghi chú.txt");
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, "  ghi chú.txt  ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => input.form!.requestSubmit());
    await settle();
    expect(mocks.renameDriveFile).not.toHaveBeenCalled();
    expect(document.querySelector("#rename-drive-input")).toBeNull();
  });

  it("a download goes to the Settings folder without asking, and the selection clears", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    mocks.enqueueDownloads.mockResolvedValue([]);
    const props = await mount();
    await settle();
    await click(checkbox("Chọn ghi chú.txt"));
    await click(checkbox("Chọn Beta"));
    await click(button("Tải xuống tăng tốc (2)"));
    await settle();
    expect(mocks.openNativeDialog).not.toHaveBeenCalled();
    expect(mocks.enqueueDownloads).toHaveBeenCalledTimes(1);
    expect(mocks.enqueueDownloads.mock.calls[0][1]).toBeNull();
    // The user stays here; the shell's toast leads to the queue.
    expect(props.onTransfersEnqueued).toHaveBeenCalledWith("Đã thêm 2 mục vào hàng đợi tải về");
    expect(checkbox("Chọn ghi chú.txt").checked).toBe(false);
    expect(checkbox("Chọn Beta").checked).toBe(false);
  });

  it("a cancelled download picker sends nothing and shows nothing", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount({ downloadFolder: { ask: true, dir: "/home/an/Tải về" } });
    await settle();
    mocks.openNativeDialog.mockResolvedValue(null);
    await click(
      Array.from(container.querySelectorAll(".row-actions button")).find(
        (b) => b.getAttribute("aria-label") === "Tải xuống ghi chú.txt",
      )!,
    );
    await settle();
    // "Ask every time": the chooser opens in the Settings folder.
    expect(mocks.openNativeDialog).toHaveBeenCalledWith({
      directory: true,
      multiple: false,
      defaultPath: "/home/an/Tải về",
      title: "Chọn thư mục lưu tệp tải về",
    });
    expect(mocks.enqueueDownloads).not.toHaveBeenCalled();
    expect(container.querySelector(".error-banner")).toBeNull();
  });
});
