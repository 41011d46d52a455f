// The Drive browser's one action table: which actions each surface shows in
// each place, when they are enabled, and which items a menu entry works on.
import { describe, expect, it, vi } from "vitest";
import type { DriveFile } from "../api/types";
import {
  type ActionContext,
  type DriveOps,
  SEPARATOR,
  shownActions,
  type Surface,
} from "../drive/driveActions";
import { READ_ONLY_TEXT } from "../ipc/accessScope";
import { file as fixtureFile } from "./driveFileFixture";

const file = (id: string, over: Partial<DriveFile> = {}): DriveFile =>
  fixtureFile({ name: `${id}.txt`, mimeType: "text/plain", size: 3, ...over, id });

const ctx = (over: Partial<ActionContext> = {}): ActionContext => ({
  busy: false,
  sharing: false,
  inTrash: false,
  inSharedDrives: false,
  writable: true,
  currentId: "root",
  folderName: "Drive của tôi",
  hasFiles: true,
  plainDownload: false,
  selected: new Set(),
  selectedItems: [],
  ...over,
});

const ids = (surface: Surface, c: ActionContext, item?: DriveFile) =>
  shownActions(surface, c, item).map((s) => (s === SEPARATOR ? "|" : s.action.id));

// Every menu of an item the user may change ends with the same groups.
const MANAGE_TAIL = [
  "|",
  "share",
  "share-writer",
  "revoke",
  "|",
  "rename",
  "move",
  "|",
  "delete",
] as const;

describe("the surfaces", () => {
  it.each([
    ["toolbar", ctx(), undefined, ["share", "download", "delete"]],
    ["toolbar", ctx({ inTrash: true }), undefined, ["restore", "empty-trash"]],
    ["nav", ctx(), undefined, ["upload-files", "upload-folder", "new-folder", "reload"]],
    ["row", ctx(), file("a"), ["share", "download", "delete"]],
    ["row", ctx({ inTrash: true }), file("a"), ["restore", "delete-forever"]],
    ["row", ctx({ inSharedDrives: true }), file("a"), ["open-shared-drive"]],
    ["card", ctx({ inTrash: true }), file("a"), ["share", "download", "delete"]],
    ["menu", ctx(), file("a"), ["download", ...MANAGE_TAIL]],
    ["menu", ctx(), file("f", { isFolder: true }), ["open-folder", "download", ...MANAGE_TAIL]],
    [
      "menu",
      ctx(),
      file("p", { name: "ảnh.png", mimeType: "image/png" }),
      ["preview", "download", ...MANAGE_TAIL],
    ],
    [
      "menu",
      ctx(),
      file("d", { mimeType: "application/vnd.google-apps.document" }),
      ["download", "download-as", ...MANAGE_TAIL],
    ],
    ["menu", ctx({ inTrash: true }), file("a"), ["restore", "delete-forever"]],
  ] as const)("%s, case %#", (surface, c, item, expected) => {
    expect(ids(surface, c, item)).toEqual(expected);
  });
});

describe("enabled", () => {
  const looks = (surface: Surface, c: ActionContext, item?: DriveFile) =>
    Object.fromEntries(
      shownActions(surface, c, item).flatMap((s) =>
        s === SEPARATOR ? [] : [[s.action.id, { label: s.look.label, off: !!s.look.disabled }]],
      ),
    );

  it("the toolbar needs a selection, and sharing a folder needs a real folder", () => {
    expect(looks("toolbar", ctx())).toEqual({
      share: { label: "Chia sẻ (0)", off: true },
      download: { label: "Tải xuống tăng tốc (0)", off: true },
      delete: { label: "(0)", off: true },
    });
    const two = ctx({ selected: new Set(["a", "b"]), currentId: "f1", plainDownload: true });
    expect(looks("toolbar", two)).toEqual({
      share: { label: "Chia sẻ (2)", off: false },
      download: { label: "Tải xuống (2)", off: false },
      delete: { label: "(2)", off: false },
    });
    expect(looks("toolbar", ctx({ currentId: "f1" })).share).toEqual({
      label: "Chia sẻ",
      off: false,
    });
  });

  it("busy locks everything but reload; sharing locks only the share buttons", () => {
    const busy = looks("nav", ctx({ busy: true }));
    expect(busy["upload-files"].off && busy["new-folder"].off).toBe(true);
    expect(busy.reload.off).toBe(false);
    const sharing = looks("row", ctx({ sharing: true }), file("a"));
    expect([sharing.share.off, sharing.download.off, sharing.delete.off]).toEqual([
      true,
      false,
      false,
    ]);
    expect(looks("nav", ctx({ writable: false }))["upload-folder"].off).toBe(true);
  });

  it("a row's download says which way and which file, to the eye and to a screen reader", () => {
    const shown = shownActions("row", ctx(), file("a")).find(
      (s) => s !== SEPARATOR && s.action.id === "download",
    );
    if (!shown || shown === SEPARATOR) throw new Error("no download on a row");
    expect(shown.look).toMatchObject({
      label: "Tải xuống",
      title: `Tải xuống ${file("a").name}`,
      ariaLabel: `Tải xuống ${file("a").name}`,
    });
  });

  it("the trash's empty button needs files", () => {
    expect(looks("toolbar", ctx({ inTrash: true, hasFiles: false }))["empty-trash"].off).toBe(true);
  });
});

describe("a read-only token", () => {
  // Each surface's actions as [id, disabled, title] with a token that may only read.
  const gated = (surface: Surface, c: ActionContext, item?: DriveFile) =>
    shownActions(surface, c, item, true).flatMap((s) =>
      s === SEPARATOR ? [] : [[s.action.id, s.look.disabled === true, s.look.title]],
    );
  const RO = READ_ONLY_TEXT;

  it.each([
    [
      "nav",
      ctx(),
      undefined,
      [
        ["upload-files", true, RO],
        ["upload-folder", true, RO],
        ["new-folder", true, RO],
        ["reload", false, "Làm mới danh sách Drive"],
      ],
    ],
    [
      "toolbar",
      ctx({ inTrash: true }),
      undefined,
      [
        ["restore", true, RO],
        ["empty-trash", true, RO],
      ],
    ],
    [
      "row",
      ctx(),
      file("a"),
      [
        ["share", true, RO],
        ["download", true, RO],
        ["delete", true, RO],
      ],
    ],
  ] as const)(
    "sees what would change something disabled, with why, on the %s",
    (surface, c, item, want) => {
      expect(gated(surface, c, item)).toEqual(want);
    },
  );

  it("keeps what only reads: a folder opens, a picture shows", () => {
    const folder = file("f", { isFolder: true, mimeType: "application/vnd.google-apps.folder" });
    const menu = gated("menu", ctx(), folder);
    expect(menu.find(([id]) => id === "open-folder")).toEqual(["open-folder", false, undefined]);
    expect(menu.filter(([, off]) => !off).map(([id]) => id)).toEqual(["open-folder"]);
  });

  it("changes nothing for a token that may control", () => {
    expect(shownActions("nav", ctx(), undefined, false)).toEqual(shownActions("nav", ctx()));
  });
});

describe("run", () => {
  const ops = (): DriveOps => ({
    download: vi.fn(),
    downloadAs: vi.fn(),
    restore: vi.fn(),
    askEmptyTrash: vi.fn(),
    askDeletion: vi.fn(),
    share: vi.fn(),
    revoke: vi.fn(),
    rename: vi.fn(),
    move: vi.fn(),
    openFolder: vi.fn(),
    preview: vi.fn(),
    uploadPicked: vi.fn(),
    createFolder: vi.fn(),
    reload: vi.fn(),
  });
  const runOf = (surface: Surface, c: ActionContext, id: string, o: DriveOps, item?: DriveFile) => {
    const shown = shownActions(surface, c, item).find((s) => s !== SEPARATOR && s.action.id === id);
    if (!shown || shown === SEPARATOR) throw new Error(`${id} not on ${surface}`);
    shown.action.run(o, surface, c, item);
  };

  it("the menu's move and delete take the selection when the item is in it, else the item", () => {
    const a = file("a");
    const b = file("b");
    const c = ctx({ selected: new Set(["a", "b"]), selectedItems: [a, b] });
    const o = ops();
    runOf("menu", c, "delete", o, a);
    runOf("menu", c, "move", o, file("z"));
    expect(o.askDeletion).toHaveBeenCalledWith([a, b]);
    expect(o.move).toHaveBeenCalledWith([file("z")]);
  });

  it("the toolbar works on the selection, a row on its item, with the right share role", () => {
    const o = ops();
    runOf("toolbar", ctx(), "download", o);
    runOf("row", ctx(), "download", o, file("a"));
    runOf("menu", ctx(), "share-writer", o, file("a"));
    expect(o.download).toHaveBeenNthCalledWith(1, undefined);
    expect(o.download).toHaveBeenNthCalledWith(2, [file("a")]);
    expect(o.share).toHaveBeenCalledWith([file("a")], "writer");
  });

  it("a Google document's menu asks for the format of its download", () => {
    const o = ops();
    const doc = file("d", { mimeType: "application/vnd.google-apps.spreadsheet" });
    runOf("menu", ctx(), "download-as", o, doc);
    expect(o.downloadAs).toHaveBeenCalledWith(doc);
  });
});
