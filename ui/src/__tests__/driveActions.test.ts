import { describe, expect, it } from "vitest";
import type { DriveFile } from "../api/types";
import {
  chosenFolder,
  chosenPaths,
  contextMenuPosition,
  countOf,
  deletionFailure,
  deletionPreview,
  deletionTexts,
  deletionToast,
  downloadItems,
  exportKindOf,
  folderToOpen,
  menuTargets,
  renameNeedsRequest,
  shareTargets,
  trashInstead,
} from "../drive/actionModel";
import {
  addToHistory,
  dropFromHistory,
  historyRoleLabel,
  parseShareHistory,
  roleLabel,
  shareLinksText,
} from "../share/shareModel";

const file = (name: string, isFolder = false): DriveFile => ({
  id: `id-${name}`,
  name,
  mimeType: isFolder ? "application/vnd.google-apps.folder" : "text/plain",
  size: 5,
  modifiedTime: null,
  md5Checksum: isFolder ? null : "abc",
  thumbnailLink: null,
  isFolder,
  parents: [],
});

describe("context menu placement", () => {
  it.each([
    [100, 100, 1220, 790, 100, 100],
    [1200, 780, 1220, 790, 990, 460],
    [2, 3, 1220, 790, 8, 8],
    [500, 500, 200, 300, 8, 8],
  ])("pointer %s,%s in %sx%s goes to %s,%s", (x, y, w, h, left, top) => {
    expect(contextMenuPosition(x, y, w, h)).toEqual({ left, top });
  });
});

describe("deletion dialog", () => {
  it.each([
    [1, false, false, false, "Xóa mục trên Google Drive", "Chuyển vào Thùng rác"],
    [3, false, true, false, "Xóa 3 mục trên Google Drive", "Xóa vĩnh viễn"],
    [3, false, true, true, "Xóa 3 mục trên Google Drive", "Đang xóa..."],
    [1, true, false, false, "Gỡ khỏi Được chia sẻ", "Gỡ khỏi Được chia sẻ"],
    [2, true, true, true, "Gỡ 2 mục khỏi Được chia sẻ", "Đang gỡ..."],
  ])("%s items, shared %s, permanent %s, busy %s", (n, shared, permanent, busy, title, confirm) => {
    const t = deletionTexts(n, shared, permanent, busy);
    expect(t.title).toBe(title);
    expect(t.confirm).toBe(confirm);
  });

  it("explains what happens", () => {
    expect(deletionTexts(1, false, true, false).text).toBe(
      "Các mục bên dưới sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi phục.",
    );
    expect(deletionTexts(1, false, false, false).text).toBe(
      "Mặc định các mục sẽ được chuyển vào Thùng rác Google Drive (có thể khôi phục trong 30 ngày).",
    );
    expect(deletionTexts(1, true, false, false).text).toMatch(
      /cần gỡ trực tiếp trên drive\.google\.com\.$/,
    );
  });

  it("lists five items and counts the rest", () => {
    const items = ["a", "b", "c", "d", "e", "f", "g"].map((n, i) => file(n, i === 0));
    const p = deletionPreview(items);
    expect(p.lines).toEqual(["[Thư mục] a", "[Tệp] b", "[Tệp] c", "[Tệp] d", "[Tệp] e"]);
    expect(p.more).toBe("... và 2 mục khác");
    expect(deletionPreview(items.slice(0, 5)).more).toBeNull();
  });

  it.each([
    [2, true, false, "Đã gỡ 2 mục khỏi Được chia sẻ"],
    [3, false, true, "Đã xóa vĩnh viễn 3 mục"],
    [1, false, false, "Đã chuyển 1 mục vào Thùng rác"],
  ])("toast for %s items (shared %s, permanent %s)", (n, shared, permanent, text) => {
    expect(deletionToast(n, shared, permanent)).toBe(text);
  });

  it("reports failures with the first one", () => {
    expect(deletionFailure(2, "Không có quyền", false)).toBe("Không thể xóa 2 mục: Không có quyền");
    expect(deletionFailure(1, "x", true)).toBe("Không thể gỡ 1 mục: x");
  });
});

describe("Google kinds and shortcuts", () => {
  it.each([
    ["application/vnd.google-apps.document", false, "document"],
    ["application/vnd.google-apps.spreadsheet", false, "spreadsheet"],
    ["application/vnd.google-apps.presentation", false, "presentation"],
    ["application/vnd.google-apps.drawing", false, "drawing"],
    ["application/vnd.google-apps.form", false, null],
    ["application/pdf", false, null],
    ["application/vnd.google-apps.folder", true, null],
  ] as const)("%s is exported as kind %s", (mimeType, isFolder, kind) => {
    expect(exportKindOf({ mimeType, isFolder })).toBe(kind);
  });

  it("offers the trash for what the role may not delete for good", () => {
    const items = [file("a"), file("b"), file("c")];
    expect(
      trashInstead(
        { deletedIds: [], failed: ["id-a: x", "id-c: y"], trashInstead: ["id-c"] },
        items,
      ),
    ).toEqual([file("c")]);
    expect(trashInstead({ deletedIds: ["id-a"], failed: [] }, items)).toEqual([]);
    expect(trashInstead(null, items)).toEqual([]);
  });

  it("a shortcut opens its target under its own name and downloads as it", () => {
    const shortcut = { ...file("Dự án", true), shortcutTargetId: "target-1" };
    expect(folderToOpen(shortcut)).toEqual({ id: "target-1", name: "Dự án" });
    expect(folderToOpen(file("Ảnh", true))).toEqual({ id: "id-Ảnh", name: "Ảnh" });
    expect(downloadItems([shortcut])[0]).toMatchObject({
      fileId: "id-Dự án",
      shortcutTargetId: "target-1",
    });
  });
});

describe("action inputs", () => {
  it("describes each item to download", () => {
    expect(downloadItems([file("a.txt"), file("Ảnh", true)])).toEqual([
      {
        fileId: "id-a.txt",
        name: "a.txt",
        size: 5,
        mimeType: "text/plain",
        md5Checksum: "abc",
        isFolder: false,
      },
      {
        fileId: "id-Ảnh",
        name: "Ảnh",
        size: 5,
        mimeType: "application/vnd.google-apps.folder",
        md5Checksum: null,
        isFolder: true,
      },
    ]);
    // Drive's SHA-256 and time travel with the item when the listing had them.
    const withSha = {
      ...file("b.bin"),
      sha256Checksum: "e3b0",
      modifiedTime: "2024-05-01T10:20:30.123Z",
    };
    expect(downloadItems([withSha])[0]).toMatchObject({
      md5Checksum: "abc",
      sha256Checksum: "e3b0",
      modifiedTime: "2024-05-01T10:20:30.123Z",
    });
  });

  it.each([
    [null, null],
    ["", null],
    [["/a"], null],
    ["/tmp/x", "/tmp/x"],
    [42, null],
  ])("picked folder %o", (a, v) => expect(chosenFolder(a)).toBe(v));
  it.each([
    [null, []],
    ["", []],
    ["/a", ["/a"]],
    [
      ["/a", "", 3, "/b"],
      ["/a", "/b"],
    ],
  ])("picked paths %o", (a, v) => expect(chosenPaths(a)).toEqual(v));

  it.each([
    ["a.txt", "a.txt", false],
    ["a.txt", "  a.txt ", false],
    ["a.txt", "   ", false],
    ["a.txt", " b.txt", true],
  ])("rename %s to %o sends: %s", (current, typed, sends) =>
    expect(renameNeedsRequest(current, typed)).toBe(sends),
  );

  it("the menu acts on the selection when the item is in it", () => {
    const a = file("a");
    const b = file("b");
    const c = file("c");
    expect(menuTargets(a, [a, b], new Set([a.id, b.id]))).toEqual([a, b]);
    expect(menuTargets(c, [a, b], new Set([a.id, b.id]))).toEqual([c]);
  });

  describe("what a share button shares", () => {
    const a = file("a");
    const b = file("b");
    const open = { id: "fld", name: "Hồ sơ" };
    it.each([
      ["the items it was given", [a], [b], open, [a]],
      ["an empty list given, nothing", [], [b], open, []],
      ["else the selection", undefined, [a, b], open, [a, b]],
      ["else the folder open now", undefined, [], open, [open]],
      ["never My Drive itself", undefined, [], { id: "root", name: "Drive của tôi" }, []],
      ["never the trash", undefined, [], { id: "trash", name: "Thùng rác" }, []],
      ["never Shared with me", undefined, [], { id: "shared-with-me", name: "x" }, []],
      ["never the shared drives' list", undefined, [], { id: "shared-drives", name: "x" }, []],
    ])("%s", (_, given, chosen, folder, expected) => {
      expect(shareTargets(given, chosen, folder)).toEqual(expected);
    });
  });

  it("counts an answer", () => {
    expect(countOf(3, 1)).toBe(3);
    expect(countOf([1, 2], 5)).toBe(2);
    expect(countOf(null, 4)).toBe(4);
  });
});

describe("share links and history", () => {
  const link = (n: number) => ({
    fileId: `f${n}`,
    name: `tệp ${n}`,
    url: `https://drive.example/${n}`,
  });

  it("one link is its bare URL; several are lines of name and URL", () => {
    expect(shareLinksText([link(1)])).toBe("https://drive.example/1");
    expect(shareLinksText([link(1), link(2)])).toBe(
      "tệp 1: https://drive.example/1\ntệp 2: https://drive.example/2",
    );
  });

  it("puts new links first, replaces older entries of the same file and keeps 20", () => {
    let h = addToHistory([], [link(1), link(2)], "reader", 10);
    expect(h.map((e) => e.fileId)).toEqual(["f1", "f2"]);
    h = addToHistory(h, [link(2)], "writer", 20);
    expect(h.map((e) => [e.fileId, e.role, e.createdAt])).toEqual([
      ["f2", "writer", 20],
      ["f1", "reader", 10],
    ]);
    for (let i = 3; i <= 21; i += 1) h = addToHistory(h, [link(i)], "reader", 30 + i);
    expect(h.length).toBe(20);
    expect(h[0].fileId).toBe("f21");
    expect(h.some((e) => e.fileId === "f1")).toBe(false);
    expect(h[19].fileId).toBe("f2");
  });

  it("drops revoked files", () => {
    const h = addToHistory([], [link(1), link(2), link(3)], "reader", 1);
    expect(dropFromHistory(h, ["f1", "f3"]).map((e) => e.fileId)).toEqual(["f2"]);
  });

  it.each([
    ["not JSON", "{", 0],
    ["not a list", '{"fileId":"a"}', 0],
    [
      "entries without url dropped",
      '[{"fileId":"a","name":"A"},{"fileId":"b","name":"B","url":"u"}]',
      1,
    ],
    ["role and time are not tested", '[{"fileId":"b","name":"B","url":"u","role":7}]', 1],
    ["null and arrays dropped", '[null,[1],{"fileId":"b","name":"B","url":"u"}]', 1],
  ])("stored history %s", (_label, text, count) =>
    expect(parseShareHistory(text).length).toBe(count),
  );

  it("reads at most 20 stored entries", () => {
    const list = Array.from({ length: 25 }, (_, i) => ({ fileId: `f${i}`, name: "n", url: "u" }));
    expect(parseShareHistory(JSON.stringify(list)).map((e) => e.fileId)).toEqual(
      list.slice(0, 20).map((e) => e.fileId),
    );
  });

  it("names the roles", () => {
    expect(roleLabel("writer")).toBe("Chỉnh sửa");
    expect(roleLabel("reader")).toBe("Chỉ xem");
    expect(historyRoleLabel("writer")).toBe("Được chỉnh sửa");
    expect(historyRoleLabel("other")).toBe("Chỉ xem");
  });
});
