import { describe, expect, it } from "vitest";
import type { SyncConflict, SyncPair, SyncSettled } from "../api/types";
import {
  arrangeRows,
  canRestoreCopy,
  nextOpenPath,
  type Settled,
  settledText,
} from "../local/conflictListModel";

const conflict = (path: string): SyncConflict => ({ path, reason: "conflict", foundAtMs: 1 });
const pair = { pairId: "p" } as SyncPair;
const done = (over: Partial<SyncSettled>, restored = false): Settled => ({
  kind: "done",
  answer: { file: "a.txt", choice: "keepBoth", pair, ...over },
  restored,
});

describe("the list of files left for a person while they are settled", () => {
  it("keeps a settled file in its place, drops what left by itself and puts new files last", () => {
    const settled = new Map<string, Settled>([["b", { kind: "settling", choice: "keepBoth" }]]);
    // b settled (gone from the pair's conflicts), c settled by itself, d new.
    const rows = arrangeRows(["a", "b", "c"], [conflict("a"), conflict("d")], settled);
    expect(rows.map((r) => [r.path, r.kind])).toEqual([
      ["a", "open"],
      ["b", "settled"],
      ["d", "open"],
    ]);
    // A file being settled shows so even while the engine still lists it.
    expect(arrangeRows([], [conflict("b")], settled).map((r) => r.kind)).toEqual(["settled"]);
  });

  it("offers the next open file below the settled one, else above, else none", () => {
    const rows = arrangeRows(
      ["a", "b", "c", "d"],
      [conflict("a"), conflict("c")],
      new Map<string, Settled>([
        ["b", done({})],
        ["d", done({})],
      ]),
    );
    const table: [string, string | null][] = [
      ["b", "c"],
      ["d", "c"],
      ["a", "c"],
    ];
    for (const [from, next] of table) expect(nextOpenPath(rows, from)).toBe(next);
    const allDone = arrangeRows(["b"], [], new Map([["b", done({})]]));
    expect(nextOpenPath(allDone, "b")).toBeNull();
  });

  it.each<[string, Settled, string, boolean]>([
    [
      "both kept",
      done({ choice: "keepBoth", conflictCopy: "a (xung đột).txt" }),
      'Đã giữ cả hai: tệp trên Drive giữ nguyên; bản trên máy nằm cạnh nó trên Drive với tên "a (xung đột).txt".',
      false,
    ],
    [
      "Drive's chosen",
      done({ choice: "useDrive", conflictCopy: "a (xung đột).txt" }),
      'Đã chọn bản trên Drive: đang tải về máy này thay tệp trên máy; bản trên máy được giữ lại cạnh nó với tên "a (xung đột).txt".',
      false,
    ],
    [
      "mine chosen, the duplicate copy trashed",
      done({ choice: "useMine", conflictCopy: "a (xung đột).txt", trashedCopyId: "c1" }),
      'Đã chọn bản của bạn: tệp trên máy đang được gửi lên Drive thành phiên bản mới; bản sao "a (xung đột).txt" (cùng nội dung) đã được chuyển vào thùng rác của Drive.',
      true,
    ],
    [
      "mine chosen, the copy brought back",
      done({ choice: "useMine", conflictCopy: "a (xung đột).txt", trashedCopyId: "c1" }, true),
      'Đã chọn bản của bạn: tệp trên máy đang được gửi lên Drive thành phiên bản mới; bản sao "a (xung đột).txt" đã được lấy lại từ thùng rác.',
      false,
    ],
    [
      "mine chosen, a copy that stays",
      done({ choice: "useMine", conflictCopy: "a (xung đột).txt" }),
      'Đã chọn bản của bạn: tệp trên máy đang được gửi lên Drive thành phiên bản mới; bản sao "a (xung đột).txt" vẫn còn trên Drive, hãy xóa nếu không cần.',
      false,
    ],
    ["still settling", { kind: "settling", choice: "useMine" }, "Đang gửi bản của bạn...", false],
  ])("says what was done: %s", (_what, settled, text, undo) => {
    expect(settledText(settled)).toBe(text);
    expect(canRestoreCopy(settled)).toBe(undo);
  });
});
