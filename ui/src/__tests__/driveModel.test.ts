import { describe, expect, it } from "vitest";
import type { DriveFile } from "../api/types";
import { nextSort } from "../lib/sortOrder";
import {
  clampSplitRatio,
  driveSizeText,
  listStatusText,
  driveTypeCategory,
  filtersActive,
  friendlyDriveError,
  isNotFoundError,
  keepPresent,
  listingKey,
  matchesSizeBucket,
  mentionsDriveWeb,
  parseSplitRatio,
  parseSplitView,
  parseStoredCrumbs,
  parseViewMode,
  pathLabel,
  sameListing,
  selectedVisible,
  sortFiles,
  splitColumns,
  toggleAllVisible,
  visibleFiles,
} from "../drive/driveModel";
import { file } from "./driveFileFixture";

const MB = 1_048_576;
const GB = 1_073_741_824;

describe("stored paths", () => {
  const root = [{ id: "root", name: "Drive của tôi" }];
  it.each([
    ["absent", null, "drive", root],
    ["not JSON", "{oops", "drive", root],
    ["empty list", "[]", "drive", root],
    ["not a list", '{"id":"root","name":"x"}', "drive", root],
    ["first id not root", '[{"id":"abc","name":"A"}]', "drive", root],
    [
      "element without a text name",
      '[{"id":"root","name":"Drive của tôi"},{"id":"x"}]',
      "drive",
      root,
    ],
    ["empty id", '[{"id":"","name":"Drive của tôi"}]', "drive", root],
    [
      "well formed",
      '[{"id":"root","name":"Drive của tôi"},{"id":"f1","name":"Ảnh"}]',
      "drive",
      [
        { id: "root", name: "Drive của tôi" },
        { id: "f1", name: "Ảnh" },
      ],
    ],
    [
      "shared starts at trash",
      '[{"id":"trash","name":"Thùng rác"}]',
      "shared",
      [{ id: "trash", name: "Thùng rác" }],
    ],
    [
      "shared starts at a shared drive list",
      '[{"id":"shared-drives","name":"B"},{"id":"0A1","name":"Nhóm"}]',
      "shared",
      // A space takes this version's name, whatever was stored.
      [
        { id: "shared-drives", name: "Bộ nhớ dùng chung" },
        { id: "0A1", name: "Nhóm" },
      ],
    ],
    [
      "an older version's English root name",
      '[{"id":"root","name":"My Drive"},{"id":"f1","name":"Ảnh"}]',
      "drive",
      [
        { id: "root", name: "Drive của tôi" },
        { id: "f1", name: "Ảnh" },
      ],
    ],
    [
      "shared starts at a folder",
      '[{"id":"abc","name":"A"}]',
      "shared",
      [{ id: "root", name: "Drive của tôi" }],
    ],
    ["drive may not start at a space", '[{"id":"trash","name":"T"}]', "drive", root],
  ] as const)("%s", (_label, text, mode, expected) => {
    expect(parseStoredCrumbs(text, mode)).toEqual(expected);
  });

  it("keeps only id and name of each crumb", () => {
    expect(parseStoredCrumbs('[{"id":"root","name":"Drive của tôi","extra":1}]', "drive")).toEqual(
      root,
    );
  });

  it("labels a path with its names joined by slashes", () => {
    expect(
      pathLabel([
        { id: "root", name: "Drive của tôi" },
        { id: "a", name: "Ảnh" },
      ]),
    ).toBe("Drive của tôi / Ảnh");
  });
});

describe("stored view preferences", () => {
  it.each([
    ["grid", "grid"],
    ["list", "list"],
    ["GRID", "list"],
    [null, "list"],
  ] as const)("view mode %s", (t, v) => expect(parseViewMode(t)).toBe(v));
  it.each([
    ["0", false],
    ["1", true],
    [null, true],
    ["no", true],
  ] as const)("split view %s", (t, v) => expect(parseSplitView(t)).toBe(v));
  it.each([
    ["80", 50],
    ["27.9", 50],
    ["abc", 50],
    [null, 50],
    ["", 50],
    ["28", 28],
    ["72", 72],
    ["33.3", 33.3],
    ["Infinity", 50],
  ] as const)("split ratio %s gives %s", (t, v) => expect(parseSplitRatio(t)).toBe(v));

  it.each([
    [33.333, 33.3],
    [33.35, 33.4],
    [10, 28],
    [95, 72],
    [50, 50],
    [71.96, 72],
    [28.04, 28],
    [-5, 28],
  ])("clampSplitRatio(%s) = %s", (x, v) => expect(clampSplitRatio(x)).toBe(v));

  it("builds the split columns from the ratio", () => {
    expect(splitColumns(40)).toBe("minmax(260px, 40fr) 10px minmax(260px, 60fr)");
  });

  it("keys listings by account or default", () => {
    expect(listingKey("an@example.com", "root")).toBe("an@example.com::root");
    expect(listingKey(null, "trash")).toBe("default::trash");
    expect(listingKey(undefined, "x")).toBe("default::x");
  });
});

describe("type and size filters", () => {
  it.each([
    [{ name: "Ảnh", isFolder: true, mimeType: "application/vnd.google-apps.folder" }, "folder"],
    [{ name: "clip.zip", mimeType: "video/mp4" }, "media"],
    [{ name: "song.FLAC", mimeType: "application/octet-stream" }, "media"],
    [{ name: "photo.heic", mimeType: "application/octet-stream" }, "image"],
    [{ name: "x", mimeType: "image/webp" }, "image"],
    [{ name: "Kế hoạch", mimeType: "application/vnd.google-apps.document" }, "document"],
    [{ name: "a.7z", mimeType: "application/octet-stream" }, "archive"],
    [{ name: "b", mimeType: "application/x-compressed-tar" }, "archive"],
    [{ name: "c.pdf", mimeType: "application/octet-stream" }, "document"],
    [{ name: "notes", mimeType: "text/plain" }, "document"],
    [
      {
        name: "d.docx",
        mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      },
      "document",
    ],
    [{ name: "setup.exe", mimeType: "application/octet-stream" }, "other"],
  ])("%o is %s", (f, cat) =>
    expect(driveTypeCategory(file(f as Partial<DriveFile> & { name: string }))).toBe(cat),
  );

  it.each([
    [0, false, "all", true],
    [5 * GB, true, "all", true],
    [0, true, "small", false],
    [MB - 1, false, "small", true],
    [MB, false, "small", false],
    [MB, false, "medium", true],
    [100 * MB - 1, false, "medium", true],
    [100 * MB, false, "medium", false],
    [100 * MB, false, "large", true],
    [GB - 1, false, "large", true],
    [GB, false, "large", false],
    [GB, false, "huge", true],
    [GB - 1, false, "huge", false],
    [0, true, "huge", false],
  ] as const)("size %s folder %s bucket %s: %s", (size, folder, bucket, ok) =>
    expect(matchesSizeBucket(size, folder, bucket)).toBe(ok),
  );

  it("knows when a filter is active", () => {
    expect(filtersActive({ quick: "  ", type: "all", size: "all" })).toBe(false);
    expect(filtersActive({ quick: ".mp4", type: "all", size: "all" })).toBe(true);
    expect(filtersActive({ quick: "", type: "image", size: "all" })).toBe(true);
    expect(filtersActive({ quick: "", type: "all", size: "huge" })).toBe(true);
  });
});

describe("the visible list", () => {
  const items = [
    file({ name: "báo cáo 10.pdf", size: 30, modifiedTime: "2024-03-01T00:00:00Z" }),
    file({ name: "Zeta", isFolder: true, modifiedTime: "2024-01-01T00:00:00Z" }),
    file({ name: "báo cáo 2.pdf", size: 10, modifiedTime: null }),
    file({ name: "Ảnh", isFolder: true, modifiedTime: "2024-05-01T00:00:00Z" }),
    file({
      name: "anh.png",
      size: 30,
      mimeType: "image/png",
      modifiedTime: "2024-02-01T00:00:00Z",
    }),
    file({
      name: "clip.MP4",
      size: 200 * MB,
      mimeType: "video/mp4",
      modifiedTime: "2024-04-01T00:00:00Z",
    }),
  ];
  const names = (l: DriveFile[]) => l.map((f) => f.name);

  it("sorts by name with folders first, numbers in order, accents and case ignored", () => {
    expect(names(sortFiles(items, "name", "ascending"))).toEqual([
      "Ảnh",
      "Zeta",
      "anh.png",
      "báo cáo 2.pdf",
      "báo cáo 10.pdf",
      "clip.MP4",
    ]);
    expect(names(sortFiles(items, "name", "descending"))).toEqual([
      "Zeta",
      "Ảnh",
      "clip.MP4",
      "báo cáo 10.pdf",
      "báo cáo 2.pdf",
      "anh.png",
    ]);
  });

  it("sorts by size with folders first in both directions and keeps ties in their order", () => {
    expect(names(sortFiles(items, "size", "ascending"))).toEqual([
      "Zeta",
      "Ảnh",
      "báo cáo 2.pdf",
      "báo cáo 10.pdf",
      "anh.png",
      "clip.MP4",
    ]);
    expect(names(sortFiles(items, "size", "descending"))).toEqual([
      "Zeta",
      "Ảnh",
      "clip.MP4",
      "báo cáo 10.pdf",
      "anh.png",
      "báo cáo 2.pdf",
    ]);
  });

  it("sorts by date without grouping folders, an absent date counting as the oldest", () => {
    expect(names(sortFiles(items, "modifiedTime", "descending"))).toEqual([
      "Ảnh",
      "clip.MP4",
      "báo cáo 10.pdf",
      "anh.png",
      "Zeta",
      "báo cáo 2.pdf",
    ]);
  });

  describe("from the order of an earlier sort", () => {
    // A folder with ties (names equal but for case or accents, equal sizes,
    // no dates), and the same folder after a refresh mended some rows.
    const folder = [
      ...items,
      file({ id: "t1", name: "anh.PNG", size: 10, modifiedTime: null }),
      file({ id: "t2", name: "ANH.png", size: 10, modifiedTime: null }),
      file({ id: "t3", name: "Zeta", size: 20, isFolder: true, modifiedTime: null }),
    ];
    const renamed = { ...folder[2], name: "Ảnh mới.png" };
    const tie = file({ id: "t4", name: "anh.png", size: 10, modifiedTime: null });
    const mended: [string, DriveFile[]][] = [
      ["the same rows", folder],
      ["a row added", [...folder, file({ id: "n1", name: "báo cáo 3.pdf", size: 5 })]],
      ["a row equal to others added", [...folder, tie]],
      ["a row renamed", folder.map((f, i) => (i === 2 ? renamed : f))],
      ["a row removed", folder.filter((_, i) => i !== 4)],
      ["rows reordered by the listing", [...folder].reverse()],
      ["all rows new", folder.map((f) => ({ ...f }))],
    ];
    const sorts = (["name", "size", "modifiedTime"] as const).flatMap((key) =>
      (["ascending", "descending"] as const).map((dir) => [key, dir] as const),
    );
    it.each(mended)("%s: the same order as a sort from scratch", (_, next) => {
      for (const [key, dir] of sorts) {
        const earlier = sortFiles(folder, key, dir);
        expect(sortFiles(next, key, dir, earlier)).toEqual(sortFiles(next, key, dir));
        // An earlier sort by another key or of other rows only changes the speed.
        const other = sortFiles(folder, key === "name" ? "size" : "name", dir);
        expect(sortFiles(next, key, dir, other)).toEqual(sortFiles(next, key, dir));
      }
    });
  });

  it("does not reorder the answer itself", () => {
    const before = names(items);
    sortFiles(items, "name", "descending");
    expect(names(items)).toEqual(before);
  });

  it.each([
    [{ quick: " .PDF ", type: "all", size: "all" }, ["báo cáo 2.pdf", "báo cáo 10.pdf"]],
    [{ quick: "", type: "folder", size: "all" }, ["Ảnh", "Zeta"]],
    [{ quick: "", type: "all", size: "small" }, ["anh.png", "báo cáo 2.pdf", "báo cáo 10.pdf"]],
    [{ quick: "", type: "media", size: "large" }, ["clip.MP4"]],
    [{ quick: "zzz", type: "all", size: "all" }, []],
  ] as const)("filter %o", (filters, expected) => {
    expect(names(visibleFiles(items, filters, "name", "ascending"))).toEqual(expected);
  });

  it.each([
    [{ key: "name", direction: "ascending" }, "name", { key: "name", direction: "descending" }],
    [{ key: "name", direction: "descending" }, "name", { key: "name", direction: "ascending" }],
    [{ key: "name", direction: "ascending" }, "size", { key: "size", direction: "descending" }],
    [
      { key: "size", direction: "ascending" },
      "modifiedTime",
      { key: "modifiedTime", direction: "descending" },
    ],
    [
      { key: "modifiedTime", direction: "descending" },
      "name",
      { key: "name", direction: "ascending" },
    ],
  ] as const)("a click on a header: %o then %s", (now, clicked, expected) => {
    expect(nextSort(now, clicked)).toEqual(expected);
  });
});

describe("selection", () => {
  it("select-all adds the visible ids and keeps hidden ones", () => {
    const next = toggleAllVisible(new Set(["hidden"]), ["a", "b"]);
    expect([...next].sort()).toEqual(["a", "b", "hidden"]);
  });
  it("select-all removes the visible ids when all are selected; hidden ones stay", () => {
    const next = toggleAllVisible(new Set(["a", "b", "hidden"]), ["a", "b"]);
    expect([...next]).toEqual(["hidden"]);
  });
  it("select-all over nothing visible changes nothing", () => {
    expect([...toggleAllVisible(new Set(["x"]), [])]).toEqual(["x"]);
  });
  it("actions take only the selected visible items, in visible order", () => {
    const visible = [file({ name: "b" }), file({ name: "a" })];
    expect(selectedVisible(visible, new Set(["a", "b", "hidden"])).map((f) => f.id)).toEqual([
      "b",
      "a",
    ]);
  });
  it("a silent refresh keeps the same selection object when nothing was dropped", () => {
    const sel = new Set(["a"]);
    expect(keepPresent(sel, [file({ name: "a" }), file({ name: "b" })])).toBe(sel);
    expect([...keepPresent(new Set(["a", "gone"]), [file({ name: "a" })])]).toEqual(["a"]);
  });
  it("compares listings on what is shown", () => {
    const a = [file({ name: "a", size: 1 })];
    expect(sameListing(a, [file({ name: "a", size: 1, md5Checksum: "other" })])).toBe(true);
    expect(sameListing(a, [file({ name: "a", size: 2 })])).toBe(false);
    expect(
      sameListing(a, [file({ name: "a", size: 1, modifiedTime: "2024-01-01T00:00:00Z" })]),
    ).toBe(false);
    expect(sameListing(a, [file({ name: "a", size: 1, isFolder: true })])).toBe(false);
    expect(sameListing(a, [])).toBe(false);
  });
});

describe("error texts", () => {
  it.each([
    [
      "Lỗi Google Drive API (403): The user does not have sufficient permissions for this file.",
      "Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.",
    ],
    [
      "Lỗi Google Drive API (403): rateLimitExceeded",
      "Google Drive đang giới hạn số yêu cầu và các lần thử lại chưa qua; hãy đợi vài phút rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (403): User rate limit exceeded.",
      "Google Drive đang giới hạn số yêu cầu và các lần thử lại chưa qua; hãy đợi vài phút rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (403): The user's Drive storage quota has been exceeded. storageQuotaExceeded",
      "Drive đã hết dung lượng; hãy giải phóng chỗ trống trên Drive rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (404): File not found: abc",
      "Không tìm thấy tệp trên Drive (có thể đã bị xóa, chuyển đi hoặc bị thu hồi quyền); hãy làm mới danh sách.",
    ],
    [
      "storageQuotaExceeded",
      "Drive đã hết dung lượng; hãy giải phóng chỗ trống trên Drive rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (429): slow down",
      "Google Drive đang giới hạn số yêu cầu và các lần thử lại chưa qua; hãy đợi vài phút rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (401): Invalid Credentials",
      "Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi; hãy đăng nhập lại.",
    ],
    [
      "1tv00000000000000000003: Dữ liệu đầu vào không hợp lệ: Tên mới không được để trống.",
      "Tên mới không được để trống.",
    ],
    ["  DỮ LIỆU ĐẦU VÀO KHÔNG HỢP LỆ:   Thiếu tên. ", "Thiếu tên."],
    ["short: Lỗi lạ", "short: Lỗi lạ."],
    ["Lỗi Mạng: Hết Thời Gian", "Lỗi Mạng: Hết Thời Gian."],
    [
      "1tv00000000000000000005: Dữ liệu đầu vào không hợp lệ: Tệp này được chia sẻ qua liên kết công khai hoặc nhóm (không gắn trực tiếp email của bạn), vui lòng gỡ trên drive.google.com.",
      "Tệp này được chia sẻ qua liên kết công khai hoặc nhóm (không gắn trực tiếp email của bạn), vui lòng gỡ trên drive.google.com.",
    ],
    [
      "Không thể xóa 2 mục: x (404) y",
      "Không tìm thấy tệp trên Drive (có thể đã bị xóa, chuyển đi hoặc bị thu hồi quyền); hãy làm mới danh sách.",
    ],
  ])("%s", (raw, shown) => expect(friendlyDriveError(raw)).toBe(shown));

  it("tells which failures lead back to Drive của tôi and which mention Drive's site", () => {
    expect(isNotFoundError("Lỗi Google Drive API (404): gone")).toBe(true);
    expect(isNotFoundError("Folder NOT FOUND")).toBe(true);
    expect(isNotFoundError("Lỗi Google Drive API (403): no")).toBe(false);
    expect(mentionsDriveWeb("vui lòng gỡ trên Drive.Google.com.")).toBe(true);
    expect(mentionsDriveWeb("Lỗi mạng")).toBe(false);
  });
});

describe("texts of the list", () => {
  it.each([
    [{ key: "name", direction: "ascending" }, "Hiển thị 4 mục, sắp xếp theo tên (tăng dần)"],
    [
      { key: "size", direction: "descending" },
      "Hiển thị 4 mục, sắp xếp theo kích thước (giảm dần)",
    ],
    [
      { key: "modifiedTime", direction: "descending" },
      "Hiển thị 4 mục, sắp xếp theo ngày cập nhật (giảm dần)",
    ],
  ] as const)("the live status of %o", (sort, text) => {
    expect(listStatusText(4, sort)).toBe(text);
  });

  it.each([
    [{ isFolder: true, mimeType: "application/vnd.google-apps.folder", size: 0 }, "—"],
    [{ isFolder: false, mimeType: "application/vnd.google-apps.document", size: 0 }, "—"],
    [{ isFolder: false, mimeType: "application/vnd.google-apps.spreadsheet", size: 0 }, "—"],
    [{ isFolder: false, mimeType: "text/plain", size: 0 }, "0 B"],
    [{ isFolder: false, mimeType: "application/zip", size: 2_097_152 }, "2.0 MB"],
  ])("the size of %o", (item, text) => {
    expect(driveSizeText(item)).toBe(text);
  });
});
