import { describe, expect, it } from "vitest";
import type { DriveChange, DriveFile } from "../api/types";
import { MAX_PATCHED_CHANGES, patchListing } from "../drive/feedPatch";
import { file } from "./driveFileFixture";

const HERE = "folder-1";
const ROOT_ID = "0AroOt";
const row = (id: string, name: string, parent = HERE, over: Partial<DriveFile> = {}) =>
  file({ id, name, parents: [parent], ...over });

/** A change as the feed gives it: the item, as Drive has it and as a listing shows it. */
const changed = (listed: DriveFile, trashed = false): DriveChange => ({
  fileId: listed.id,
  removed: false,
  time: null,
  file: {
    id: listed.id,
    name: listed.name,
    mimeType: listed.mimeType,
    parents: listed.parents,
    trashed,
  },
  listed,
});
const removed = (fileId: string): DriveChange => ({
  fileId,
  removed: true,
  time: null,
  file: null,
});
const withoutRow = (c: DriveChange): DriveChange => ({ ...c, listed: undefined });

const A = row("a", "a.txt");
const B = row("b", "b.txt");
const SHORTCUT = row("s", "lối tắt", HERE, { shortcutTargetId: "t", isFolder: true });
const FOLDER = [A, B, SHORTCUT];
const names = (rows: DriveFile[] | null) => rows?.map((f) => f.name) ?? null;

describe("patching the open folder from the change feed", () => {
  it.each<[string, DriveChange[], string[] | null]>([
    ["a file added", [changed(row("n", "mới.txt"))], ["a.txt", "b.txt", "lối tắt", "mới.txt"]],
    [
      "a file renamed, in its place",
      [changed(row("a", "đổi tên.txt"))],
      ["đổi tên.txt", "b.txt", "lối tắt"],
    ],
    [
      "a file moved in",
      [changed(row("m", "dời vào.txt"))],
      ["a.txt", "b.txt", "lối tắt", "dời vào.txt"],
    ],
    ["a file moved out", [changed(row("a", "a.txt", "elsewhere"))], ["b.txt", "lối tắt"]],
    ["a file trashed", [changed(B, true)], ["a.txt", "lối tắt"]],
    ["a file removed for good", [removed("a")], ["b.txt", "lối tắt"]],
    [
      "added, renamed and removed at once",
      [changed(row("n", "mới.txt")), changed(row("b", "B2.txt")), removed("a")],
      ["B2.txt", "lối tắt", "mới.txt"],
    ],
    [
      "a later change of one file wins",
      [changed(row("a", "một.txt")), changed(row("a", "hai.txt"))],
      ["hai.txt", "b.txt", "lối tắt"],
    ],
    [
      "the shortcut itself renamed",
      [changed(row("s", "lối tắt mới", HERE, { shortcutTargetId: "t", isFolder: true }))],
      ["a.txt", "b.txt", "lối tắt mới"],
    ],
    [
      "a listed shortcut's target changed: listed whole",
      [changed(row("t", "đích", "elsewhere"))],
      null,
    ],
    ["a listed file without its row: listed whole", [withoutRow(changed(row("a", "x.txt")))], null],
    [
      "a file come in without its row: listed whole",
      [withoutRow(changed(row("n", "x.txt")))],
      null,
    ],
  ])("%s", (_, changes, expected) => {
    expect(names(patchListing(changes, HERE, FOLDER))).toEqual(expected);
  });

  it.each<[string, DriveChange[]]>([
    ["no change", []],
    ["a change elsewhere", [changed(row("x", "x.txt", "elsewhere"))]],
    ["elsewhere, without its row", [withoutRow(changed(row("x", "x.txt", "elsewhere")))]],
    ["an unlisted file trashed or removed", [changed(row("x", "x.txt"), true), removed("y")]],
  ])("%s leaves the very same rows", (_, changes) => {
    expect(patchListing(changes, HERE, FOLDER)).toBe(FOLDER);
  });

  it("the new rows are the changes' own, the others the rows that were", () => {
    const renamed = row("a", "đổi tên.txt", HERE, {
      size: 9,
      thumbnailLink: "https://x/t",
      canTrash: true,
    });
    const next = patchListing([changed(renamed)], HERE, FOLDER)!;
    expect(next[0]).toBe(renamed);
    expect(next[1]).toBe(B);
  });

  it("too many changes list the folder whole", () => {
    const many = Array.from({ length: MAX_PATCHED_CHANGES + 1 }, (_, i) => removed(`gone-${i}`));
    expect(patchListing(many, HERE, FOLDER)).toBeNull();
    expect(patchListing(many.slice(1), HERE, FOLDER)).toBe(FOLDER);
  });
});

describe("My Drive's root, listed as root while its items name its own id", () => {
  const inRoot = [row("a", "a.txt", ROOT_ID), row("b", "b.txt", ROOT_ID)];

  it.each<[string, DriveFile[], DriveChange[], string[] | null]>([
    [
      "a file added under the root's own id",
      inRoot,
      [changed(row("n", "n.txt", ROOT_ID))],
      ["a.txt", "b.txt", "n.txt"],
    ],
    ["a file moved out of the root", inRoot, [changed(row("a", "a.txt", "elsewhere"))], ["b.txt"]],
    ["an empty root cannot tell its id", [], [changed(row("n", "n.txt", ROOT_ID))], null],
    [
      "items that share two parents cannot tell",
      [file({ id: "a", name: "a", parents: ["p", "q"] })],
      [removed("zz")],
      null,
    ],
    [
      "items with no parent in common cannot tell",
      [row("a", "a", "p"), row("b", "b", "q")],
      [removed("zz")],
      null,
    ],
    [
      "an item in a second folder as well still tells",
      [file({ id: "a", name: "a", parents: [ROOT_ID, "q"] }), row("b", "b", ROOT_ID)],
      [changed(row("n", "n", ROOT_ID))],
      ["a", "b", "n"],
    ],
  ])("%s", (_, files, changes, expected) => {
    expect(names(patchListing(changes, "root", files))).toEqual(expected);
  });
});
