// @vitest-environment jsdom
// The Drive browser with a scripted command layer: which listing wins, when
// refreshes may run, a place and its rows changing together, and another
// account taking over.
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { DriveChangeList, DriveFile } from "../api/types";
import {
  file,
  folder,
  ROOT,
  ALPHA,
  deferred,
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
import { crumbsKey } from "../drive/driveModel";

describe("listings", () => {
  it("a late answer of a folder left behind never replaces the folder shown", async () => {
    const alpha = deferred<DriveFile[]>();
    const rootAgain = deferred<DriveFile[]>();
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "root" ? ROOT : []));
    await mount();
    await settle();
    expect(rowNames()).toEqual(["Alpha", "Beta", "ghi chú.txt"]);

    mocks.listDriveFiles.mockImplementation((id) =>
      id === "fa" ? alpha.promise : rootAgain.promise,
    );
    await click(button("Alpha"));
    expect(container.textContent).toContain("Đang tải danh sách từ Google Drive...");
    // Back to the root: its cached list shows at once while it is fetched again.
    await click(button("Drive của tôi"));
    expect(rowNames()).toEqual(["Alpha", "Beta", "ghi chú.txt"]);
    alpha.resolve(ALPHA);
    await settle();
    expect(rowNames()).toEqual(["Alpha", "Beta", "ghi chú.txt"]);
    rootAgain.resolve([...ROOT, file("n2", "mới.txt")]);
    await settle();
    expect(rowNames()).toEqual(["Alpha", "Beta", "ghi chú.txt", "mới.txt"]);
  });

  it("a finished upload refreshes 800 ms later, but not while the search box holds text", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount();
    await settle();
    const calls = () => mocks.listDriveFiles.mock.calls.length;
    await advance(1000); // the background prefetch of the spaces
    const before = calls();
    const upload = mocks.handlers.get("transfer:update")!;
    await act(async () => upload({ direction: "upload", status: "completed" }));
    await advance(500);
    await act(async () => upload({ direction: "upload", status: "completed" }));
    await advance(700);
    expect(calls()).toBe(before);
    await advance(200);
    expect(calls()).toBe(before + 1);
    // Asked under the id its progress is told with: the account's folder.
    expect(mocks.listDriveFiles.mock.calls.at(-1)).toEqual([
      "root",
      null,
      "an@example.com::root",
      undefined, // My Drive: no shared drive named
    ]);

    const search = container.querySelector<HTMLInputElement>(".search-input")!;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(search, "báo cáo");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => upload({ direction: "upload", status: "completed" }));
    await act(async () => upload({ direction: "download", status: "completed" }));
    await advance(2000);
    expect(calls()).toBe(before + 1);
  });

  it("search results say where they lie; emptying the box brings the folder back", async () => {
    const rootItems = [
      folder("fa", "Alpha", { parents: ["real-root"] }),
      file("n1", "ghi chú.txt", { parents: ["real-root"] }),
    ];
    mocks.listDriveFiles.mockImplementation(async (id, q) =>
      q
        ? [
            file("a1", "báo cáo.pdf", { parents: ["fa"] }),
            file("x1", "báo cáo cũ.pdf", { parents: ["unseen"] }),
            file("r1", "báo cáo gốc.pdf", { parents: ["real-root"] }),
          ]
        : id === "root"
          ? rootItems
          : [],
    );
    await mount();
    await settle();
    const search = container.querySelector<HTMLInputElement>(".search-input")!;
    const type = (text: string) =>
      act(async () => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(search, text);
        search.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await type("báo cáo");
    await act(async () =>
      search.form!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })),
    );
    await settle();
    expect(mocks.listDriveFiles).toHaveBeenLastCalledWith(
      "root",
      "báo cáo",
      "search:an@example.com:báo cáo",
      undefined,
    );
    const locations = Array.from(container.querySelectorAll(".drive-result-location")).map(
      (e) => e.textContent,
    );
    // In name order: báo cáo cũ, báo cáo gốc, báo cáo.
    expect(locations).toEqual(["Trong: thư mục khác", "Trong: Drive của tôi", "Trong: Alpha"]);

    // No magnifier press: clearing the text is enough, and the folder's rows lose the location.
    await type("");
    await settle();
    expect(rowNames()).toEqual(["Alpha", "ghi chú.txt"]);
    expect(container.querySelector(".drive-result-location")).toBeNull();
  });

  it("the timed refresh waits while the list is being scrolled and comes at the next tick", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount();
    await settle();
    await advance(1000);
    const before = mocks.listDriveFiles.mock.calls.length;
    await advance(18_500);
    const list = container.querySelector(".drive-table-wrap")!;
    await act(async () => list.dispatchEvent(new Event("scroll")));
    // The tick at 20 s comes half a second after the scroll.
    await advance(1000);
    expect(mocks.listDriveFiles.mock.calls.length).toBe(before);
    // The one at 40 s finds the list still.
    await advance(20_000);
    await settle();
    expect(mocks.listDriveFiles.mock.calls.length).toBe(before + 1);
  });

  it("an automatic refresh that comes due while a folder loads does nothing", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount();
    await settle();
    await advance(1000);
    const slow = deferred<DriveFile[]>();
    mocks.listDriveFiles.mockImplementation(() => slow.promise);
    await click(button("Alpha"));
    const before = mocks.listDriveFiles.mock.calls.length;
    await act(async () =>
      mocks.handlers.get("transfer:update")!({ direction: "upload", status: "completed" }),
    );
    await advance(25_000);
    expect(mocks.listDriveFiles.mock.calls.length).toBe(before);
    slow.resolve(ALPHA);
    await settle();
    expect(rowNames()).toEqual(["trong Alpha.txt"]);
  });
});

describe("the quiet refresh reads the change feed", () => {
  const inRoot = (f: DriveFile) => ({ ...f, parents: ["root-id"] });
  const LISTED = ROOT.map(inRoot);
  const change = (fileId: string, parents: string[] | null, removed = false) => ({
    fileId,
    removed,
    time: null,
    file: parents
      ? { id: fileId, name: fileId, mimeType: "text/plain", parents, trashed: false }
      : null,
  });
  const listings = () => mocks.listDriveFiles.mock.calls.filter(([id]) => id === "root").length;

  it("lists the folder again only when a change touches it, and follows the tokens", async () => {
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "root" ? LISTED : []));
    let changes: DriveChangeList["changes"] = [];
    let next = 0;
    mocks.listDriveChanges.mockImplementation(async (since) => {
      next += 1;
      return { changes: since === null ? [] : changes, nextToken: `t${next}` };
    });
    await mount();
    await settle();
    await advance(1000);
    // The first refresh takes a token, then lists the folder whole.
    await advance(20_000);
    await settle();
    expect(mocks.listDriveChanges.mock.calls).toEqual([[null]]);
    const whole = listings();

    // Nothing changed, then a change in another folder: no listing.
    await advance(20_000);
    changes = [change("elsewhere", ["other-folder"])];
    await advance(20_000);
    await settle();
    expect(mocks.listDriveChanges.mock.calls.slice(1)).toEqual([["t1"], ["t2"]]);
    expect(listings()).toBe(whole);

    // A file put into the folder without the row a listing shows: a new
    // token, then the folder listed again.
    changes = [change("n2", ["root-id"])];
    mocks.listDriveFiles.mockImplementation(async (id) =>
      id === "root" ? [...LISTED, inRoot(file("n2", "mới.txt"))] : [],
    );
    await advance(20_000);
    await settle();
    expect(mocks.listDriveChanges.mock.calls.slice(3)).toEqual([["t3"], [null]]);
    expect(listings()).toBe(whole + 1);
    expect(rowNames()).toEqual(["Alpha", "Beta", "ghi chú.txt", "mới.txt"]);

    // A listed file removed for good is seen by its id alone, and its row
    // leaves without a listing; a renamed one takes its new row.
    changes = [
      change("n1", null, true),
      { ...change("n2", ["root-id"]), listed: inRoot(file("n2", "đổi tên.txt")) },
    ];
    await advance(20_000);
    await settle();
    expect(mocks.listDriveChanges.mock.calls.at(-1)).toEqual(["t5"]);
    expect(listings()).toBe(whole + 1);
    expect(rowNames()).toEqual(["Alpha", "Beta", "đổi tên.txt"]);
  });

  it("a token the feed refuses makes the refresh list the folder whole with a new one", async () => {
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "root" ? LISTED : []));
    mocks.listDriveChanges.mockImplementation(async (since) => {
      if (since === "old") throw new Error("Google Drive không còn nhận mã thay đổi này");
      return { changes: [], nextToken: "old" };
    });
    await mount();
    await settle();
    await advance(21_000);
    await settle();
    const whole = listings();
    await advance(20_000);
    await settle();
    expect(mocks.listDriveChanges.mock.calls).toEqual([[null], ["old"], [null]]);
    expect(listings()).toBe(whole + 1);
  });
});

describe("a place and its rows", () => {
  const listFails = () =>
    Promise.reject(new Error("Lỗi Google Drive API (500): Backend Error")) as Promise<DriveFile[]>;
  const failurePanel = () => container.querySelector(".listing-failure");
  const meta = () => container.querySelector(".filter-meta")?.textContent;

  it("a failed listing stands where the rows would, stays, and Thử lại lists the folder", async () => {
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "root" ? ROOT : listFails()));
    await mount();
    await settle();
    await click(button("Alpha"));
    await settle();
    expect(rowNames()).toEqual([]);
    expect(failurePanel()?.getAttribute("role")).toBe("alert");
    expect(failurePanel()?.textContent).toContain("Không tải được danh sách của thư mục này.");
    expect(container.textContent).not.toContain("Thư mục trống.");
    expect(meta()).toBe("Chưa tải được");
    // No banner that hides itself: the failure is still said seconds later.
    expect(container.querySelector(".error-banner")).toBeNull();
    mocks.listDriveFiles.mockImplementation(() => new Promise(() => undefined));
    await advance(12_000);
    expect(failurePanel()).not.toBeNull();

    const retry = deferred<DriveFile[]>();
    mocks.listDriveFiles.mockImplementation((id) => (id === "fa" ? retry.promise : listFails()));
    await click(button("Thử lại"));
    expect(failurePanel()).toBeNull();
    expect(container.textContent).toContain("Đang tải danh sách từ Google Drive...");
    retry.resolve(ALPHA);
    await settle();
    expect(rowNames()).toEqual(["trong Alpha.txt"]);
    expect(meta()).toBe("1 mục");
  });

  it("a quiet refresh that gets an answer mends a failed listing", async () => {
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "root" ? ROOT : listFails()));
    await mount();
    await settle();
    await click(button("Alpha"));
    await settle();
    expect(failurePanel()).not.toBeNull();
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "fa" ? [] : ROOT));
    await advance(21_000);
    await settle();
    expect(failurePanel()).toBeNull();
    expect(container.textContent).toContain("Thư mục trống.");
  });

  it("a folder entered shows none of the rows or the selection of the folder left", async () => {
    mocks.listDriveFiles.mockResolvedValue(ROOT);
    await mount();
    await settle();
    await act(async () => checkbox("Chọn ghi chú.txt").click());
    expect(checkbox("Chọn ghi chú.txt").checked).toBe(true);

    const alpha = deferred<DriveFile[]>();
    mocks.listDriveFiles.mockImplementation((id) =>
      id === "fa" ? alpha.promise : Promise.resolve(ROOT),
    );
    await click(button("Alpha"));
    expect(rowNames()).toEqual([]);
    expect(checkbox("Chọn tất cả").checked).toBe(false);
    // Delete while the folder loads has nothing to act on.
    const list = container.querySelector<HTMLElement>(".drive-table-wrap")!;
    await act(async () =>
      list.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true })),
    );
    expect(document.querySelector("dialog.delete-dialog")).toBeNull();
    alpha.resolve(ALPHA);
    await settle();
    expect(rowNames()).toEqual(["trong Alpha.txt"]);

    // Back in the root (from the cache) is a new visit: nothing selected.
    await click(button("Drive của tôi"));
    expect(rowNames()).toEqual(["Alpha", "Beta", "ghi chú.txt"]);
    expect(checkbox("Chọn ghi chú.txt").checked).toBe(false);
  });
});

describe("another account", () => {
  const typeInto = (input: HTMLInputElement, text: string) =>
    act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const crumbs = () =>
    Array.from(container.querySelectorAll(".breadcrumb-btn")).map((b) => b.textContent);
  const searchBox = () => container.querySelector<HTMLInputElement>(".search-input")!;
  const quickFilter = () =>
    container.querySelector<HTMLInputElement>(
      'input[aria-label="Lọc nhanh theo tên hoặc đuôi tệp"]',
    )!;

  it("takes nothing of the one before: rows, place, selection, search and filter go", async () => {
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "fa" ? ALPHA : ROOT));
    const props = await mount();
    await settle();
    await click(button("Alpha"));
    await settle();
    await act(async () => checkbox("Chọn trong Alpha.txt").click());
    await typeInto(searchBox(), "báo cáo");
    await typeInto(quickFilter(), "trong");
    expect(rowNames()).toEqual(["trong Alpha.txt"]);

    const theirs = deferred<DriveFile[]>();
    mocks.listDriveFiles.mockImplementation((id, _q, listingId) =>
      id === "root" && listingId?.startsWith("binh@") ? theirs.promise : Promise.resolve([]),
    );
    await mount({ ...props, accountEmail: "binh@example.com" });
    await settle();
    expect(crumbs()).toEqual(["Drive của tôi"]);
    expect(rowNames()).toEqual([]);
    expect(container.textContent).toContain("Đang tải danh sách từ Google Drive...");
    expect(searchBox().value).toBe("");
    expect(quickFilter().value).toBe("");

    theirs.resolve([file("b1", "của Bình.txt"), file("a1", "trong Alpha.txt")]);
    await settle();
    expect(rowNames()).toEqual(["của Bình.txt", "trong Alpha.txt"]);
    expect(checkbox("Chọn trong Alpha.txt").checked).toBe(false);
  });

  it("the first account known after start-up is not a change: the stored place stays", async () => {
    localStorage.setItem(
      crumbsKey("shared"),
      JSON.stringify([
        { id: "root", name: "Drive của tôi" },
        { id: "fa", name: "Alpha" },
      ]),
    );
    mocks.listDriveFiles.mockImplementation(async (id) => (id === "fa" ? ALPHA : ROOT));
    const props = await mount({ authenticated: false, authKnown: false, accountEmail: null });
    await mount({ ...props, authenticated: true, authKnown: true, accountEmail: "an@example.com" });
    await settle();
    expect(crumbs()).toEqual(["Drive của tôi", "Alpha"]);
    expect(rowNames()).toEqual(["trong Alpha.txt"]);
  });
});
