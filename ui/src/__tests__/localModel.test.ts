import { describe, expect, it } from "vitest";
import type { LocalFileEntry, LocalListing } from "../api/types";
import { nextSort } from "../lib/sortOrder";
import {
  allVisibleSelected,
  defaultArchiveName,
  filterEntries,
  formatModifiedDate,
  isFinishedDownload,
  keepPresent,
  localPathCrumbs,
  parseSortValue,
  parseViewMode,
  sameListing,
  selectedVisible,
  SORT_OPTIONS,
  sortEntries,
  toggleAllVisible,
  togglePath,
  visibleEntries,
  ZIP_LEVEL_OPTIONS,
  zipReloadsFolder,
} from "../local/localModel";

function e(name: string, over: Partial<LocalFileEntry> = {}): LocalFileEntry {
  return { name, path: `C:\\W\\${name}`, size: 0, modifiedMs: null, isDir: false, ...over };
}
const dir = (name: string, over: Partial<LocalFileEntry> = {}) => e(name, { isDir: true, ...over });
const names = (list: LocalFileEntry[]) => list.map((x) => x.name);

function listing(currentPath: string, entries: LocalFileEntry[]): LocalListing {
  return { currentPath, parentPath: null, homePath: "C:\\Users\\An", roots: [], entries };
}

describe("localPathCrumbs", () => {
  it.each<[string, [string, string][]]>([
    [
      "C:\\Users\\An\\Desktop",
      [
        ["C:\\", "C:\\"],
        ["Users", "C:\\Users"],
        ["An", "C:\\Users\\An"],
        ["Desktop", "C:\\Users\\An\\Desktop"],
      ],
    ],
    ["D:", [["D:\\", "D:\\"]]],
    ["d:\\", [["d:\\", "d:\\"]]],
    [
      "C:/Users//An/",
      [
        ["C:\\", "C:\\"],
        ["Users", "C:\\Users"],
        ["An", "C:\\Users\\An"],
      ],
    ],
    [
      "  E:\\Ảnh\\2024  ",
      [
        ["E:\\", "E:\\"],
        ["Ảnh", "E:\\Ảnh"],
        ["2024", "E:\\Ảnh\\2024"],
      ],
    ],
    [
      "/home/an",
      [
        ["/", "/"],
        ["home", "/home"],
        ["an", "/home/an"],
      ],
    ],
    [
      "//tmp///x/",
      [
        ["/", "/"],
        ["tmp", "/tmp"],
        ["x", "/tmp/x"],
      ],
    ],
    ["/", [["/", "/"]]],
    ["\\\\server\\share\\docs", [["\\\\server\\share\\docs", "\\\\server\\share\\docs"]]],
    ["C:relative", [["C:relative", "C:relative"]]],
    ["docs", [["docs", "docs"]]],
    ["", []],
    ["   ", []],
  ])("%j", (path, expected) => {
    expect(localPathCrumbs(path).map((c) => [c.label, c.path])).toEqual(expected);
  });
});

describe("defaultArchiveName", () => {
  it.each<[string, Pick<LocalFileEntry, "name" | "isDir">[], string, string]>([
    ["a folder", [{ name: "Photos", isDir: true }], "C:\\Work", "Photos.zip"],
    ["a folder with a dot", [{ name: "v1.2", isDir: true }], "C:\\Work", "v1.2.zip"],
    [
      "a file keeps all but its last extension",
      [{ name: "report.final.pdf", isDir: false }],
      "C:\\Work",
      "report.final.zip",
    ],
    ["a dot file is its whole name", [{ name: ".env", isDir: false }], "C:\\Work", ".env.zip"],
    ["a file without extension", [{ name: "Makefile", isDir: false }], "C:\\Work", "Makefile.zip"],
    ["a file ending in a dot", [{ name: "notes.", isDir: false }], "C:\\Work", "notes..zip"],
    ["three entries", [e("a"), e("b"), e("c")], "C:\\Work", "Work_3_muc.zip"],
    ["three entries at a drive root", [e("a"), e("b"), e("c")], "C:\\", "C:_3_muc.zip"],
    ["two entries under a trailing separator", [e("a"), e("b")], "/home/an/", "an_2_muc.zip"],
    ["two entries without a folder", [e("a"), e("b")], "", "Archive_2_muc.zip"],
    ["two entries at /", [e("a"), e("b")], "/", "Archive_2_muc.zip"],
  ])("%s", (_what, selected, current, expected) => {
    expect(defaultArchiveName(selected, current)).toBe(expected);
  });
});

describe("sorting", () => {
  const entries = [
    e("b10.txt", { size: 5, modifiedMs: 300 }),
    dir("Zeta", { modifiedMs: 100 }),
    e("B2.txt", { size: 5, modifiedMs: 300 }),
    e("a.txt", { size: 90, modifiedMs: null }),
    dir("alpha", { modifiedMs: 500 }),
    e("Đà Lạt.jpg", { size: 1, modifiedMs: 200 }),
    e("Dê.png", { size: 1, modifiedMs: 200 }),
  ];

  it.each([
    [
      "by name: folders first, digit runs numerically, Vietnamese letters after their base",
      "name",
      "ascending",
      ["alpha", "Zeta", "a.txt", "B2.txt", "b10.txt", "Dê.png", "Đà Lạt.jpg"],
    ],
    [
      "by name, descending: folders still first",
      "name",
      "descending",
      ["Zeta", "alpha", "Đà Lạt.jpg", "Dê.png", "b10.txt", "B2.txt", "a.txt"],
    ],
    [
      "by size, descending: folders first, equal sizes A to Z",
      "size",
      "descending",
      ["alpha", "Zeta", "a.txt", "B2.txt", "b10.txt", "Dê.png", "Đà Lạt.jpg"],
    ],
    [
      "by size, ascending: folders first, equal sizes A to Z",
      "size",
      "ascending",
      ["alpha", "Zeta", "Dê.png", "Đà Lạt.jpg", "B2.txt", "b10.txt", "a.txt"],
    ],
    [
      "by date, descending: folders not grouped, equal times by name ascending",
      "modifiedMs",
      "descending",
      ["alpha", "B2.txt", "b10.txt", "Dê.png", "Đà Lạt.jpg", "Zeta", "a.txt"],
    ],
    [
      "by date, ascending: no time counts as 0",
      "modifiedMs",
      "ascending",
      ["a.txt", "Zeta", "Dê.png", "Đà Lạt.jpg", "B2.txt", "b10.txt", "alpha"],
    ],
  ] as const)("%s", (_what, key, direction, expected) => {
    expect(names(sortEntries(entries, key, direction))).toEqual(expected);
  });

  it("sorts a copy", () => {
    const copy = entries.slice();
    sortEntries(copy, "size", "ascending");
    expect(copy).toEqual(entries);
  });

  it.each<
    [
      { key: "name" | "size" | "modifiedMs"; direction: "ascending" | "descending" },
      "name" | "size" | "modifiedMs",
      string,
    ]
  >([
    [{ key: "name", direction: "ascending" }, "name", "name:descending"],
    [{ key: "name", direction: "descending" }, "name", "name:ascending"],
    [{ key: "name", direction: "ascending" }, "size", "size:descending"],
    [{ key: "size", direction: "descending" }, "size", "size:ascending"],
    [{ key: "size", direction: "ascending" }, "name", "name:ascending"],
    [{ key: "modifiedMs", direction: "descending" }, "name", "name:ascending"],
    [{ key: "modifiedMs", direction: "ascending" }, "size", "size:descending"],
    // A date starts with the newest, as the Drive browser's date column does.
    [{ key: "name", direction: "ascending" }, "modifiedMs", "modifiedMs:descending"],
    [{ key: "modifiedMs", direction: "descending" }, "modifiedMs", "modifiedMs:ascending"],
  ])("a header click from %j on %s gives %s", (current, clicked, expected) => {
    const next = nextSort(current, clicked);
    expect(`${next.key}:${next.direction}`).toBe(expected);
  });

  it("the select offers the six orders and reads only them", () => {
    expect(SORT_OPTIONS.map((o) => [o.value, o.label])).toEqual([
      ["name:ascending", "Tên A → Z"],
      ["name:descending", "Tên Z → A"],
      ["modifiedMs:descending", "Mới nhất"],
      ["modifiedMs:ascending", "Cũ nhất"],
      ["size:descending", "Lớn nhất"],
      ["size:ascending", "Nhỏ nhất"],
    ]);
    expect(parseSortValue("size:ascending")).toEqual({ key: "size", direction: "ascending" });
    expect(parseSortValue("path:ascending")).toBeNull();
    expect(parseSortValue("")).toBeNull();
  });
});

describe("quick filter", () => {
  const entries = [e("Báo cáo.docx"), dir("Ảnh"), e("notes.TXT"), e("todo.md")];
  it.each<[string, string[]]>([
    ["", ["Báo cáo.docx", "Ảnh", "notes.TXT", "todo.md"]],
    ["   ", ["Báo cáo.docx", "Ảnh", "notes.TXT", "todo.md"]],
    ["  TXT ", ["notes.TXT"]],
    ["báo", ["Báo cáo.docx"]],
    ["ảnh", ["Ảnh"]],
    ["o", ["Báo cáo.docx", "notes.TXT", "todo.md"]],
    ["zzz", []],
  ])("%j", (text, expected) => {
    expect(names(filterEntries(entries, text))).toEqual(expected);
  });

  it("filters, then sorts", () => {
    expect(names(visibleEntries(entries, "o", "name", "descending"))).toEqual([
      "todo.md",
      "notes.TXT",
      "Báo cáo.docx",
    ]);
  });
});

describe("selection", () => {
  const a = e("a");
  const b = e("b");
  const c = e("c");

  it("a checkbox toggles one path", () => {
    const s1 = togglePath(new Set(), a.path);
    expect([...s1]).toEqual([a.path]);
    expect([...togglePath(s1, a.path)]).toEqual([]);
  });

  it("select-all adds the visible ones and keeps hidden ones, or removes only the visible ones", () => {
    const hidden = "C:\\W\\hidden";
    const some = new Set([a.path, hidden]);
    const all = toggleAllVisible(some, [a, b]);
    expect([...all].sort()).toEqual([a.path, b.path, hidden].sort());
    expect(allVisibleSelected(all, [a, b])).toBe(true);
    const none = toggleAllVisible(all, [a, b]);
    expect([...none]).toEqual([hidden]);
    expect(allVisibleSelected(new Set(), [])).toBe(false);
  });

  it("only selected visible entries are acted on", () => {
    const sel = new Set([a.path, c.path]);
    expect(names(selectedVisible(sel, [a, b]))).toEqual(["a"]);
  });

  it("a refresh keeps the selection object when nothing left, and drops vanished paths", () => {
    const sel = new Set([a.path, b.path]);
    expect(keepPresent(sel, [a, b, c])).toBe(sel);
    expect([...keepPresent(sel, [a, c])]).toEqual([a.path]);
    const empty = new Set<string>();
    expect(keepPresent(empty, [])).toBe(empty);
  });
});

describe("silent refresh comparison", () => {
  const base = listing("C:\\W", [e("a", { size: 1, modifiedMs: 5 }), dir("d")]);
  it.each<[string, LocalListing, boolean]>([
    ["the same answer", listing("C:\\W", [e("a", { size: 1, modifiedMs: 5 }), dir("d")]), true],
    ["another folder", listing("C:\\X", [e("a", { size: 1, modifiedMs: 5 }), dir("d")]), false],
    ["a size change", listing("C:\\W", [e("a", { size: 2, modifiedMs: 5 }), dir("d")]), false],
    ["a time change", listing("C:\\W", [e("a", { size: 1, modifiedMs: 6 }), dir("d")]), false],
    [
      "a new entry",
      listing("C:\\W", [e("a", { size: 1, modifiedMs: 5 }), dir("d"), e("z")]),
      false,
    ],
    ["another order", listing("C:\\W", [dir("d"), e("a", { size: 1, modifiedMs: 5 })]), false],
    [
      "a file became a folder",
      listing("C:\\W", [e("a", { size: 1, modifiedMs: 5 }), e("d")]),
      false,
    ],
  ])("%s", (_what, answer, same) => {
    expect(sameListing(base, answer)).toBe(same);
  });

  it("nothing shown yet is never the same", () => {
    expect(sameListing(null, base)).toBe(false);
  });
});

describe("events that reload the folder", () => {
  it.each<[unknown, boolean]>([
    [{ status: "completed", keepLocalCopy: true, localDir: "C:\\W" }, true],
    [{ status: "completed", keepLocalCopy: true, localDir: "C:\\Other" }, false],
    [{ status: "completed", keepLocalCopy: false, localDir: "C:\\W" }, false],
    [{ status: "compressing", keepLocalCopy: true, localDir: "C:\\W" }, false],
    [{ status: "completed", keepLocalCopy: true, localDir: null }, false],
    [null, false],
  ])("zip %j", (payload, reloads) => {
    expect(zipReloadsFolder(payload, "C:\\W")).toBe(reloads);
  });

  it.each<[unknown, boolean]>([
    [{ direction: "download", status: "completed" }, true],
    [{ direction: "download", status: "running" }, false],
    [{ direction: "upload", status: "completed" }, false],
    ["completed", false],
  ])("transfer %j", (payload, finished) => {
    expect(isFinishedDownload(payload)).toBe(finished);
  });
});

describe("small texts", () => {
  it("the view mode is grid only when stored as grid", () => {
    expect(parseViewMode("grid")).toBe("grid");
    expect(parseViewMode("list")).toBe("list");
    expect(parseViewMode("GRID")).toBe("list");
    expect(parseViewMode(null)).toBe("list");
  });

  it("a date is shown only for a set time", () => {
    expect(formatModifiedDate(null)).toBeNull();
    expect(formatModifiedDate(0)).toBeNull();
    expect(formatModifiedDate(new Date(2024, 4, 7, 12).getTime())).toBe("07/05/2024");
  });

  it("the ZIP levels in order", () => {
    expect(ZIP_LEVEL_OPTIONS.map((o) => o.value)).toEqual(["balanced", "store", "max"]);
  });
});
