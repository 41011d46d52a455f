import { describe, expect, it } from "vitest";
import type { SyncPair, SyncPairRun } from "../api/types";
import {
  conflictFolderUrl,
  conflictText,
  namesText,
  previewGroups,
  previewText,
  driveFolderLabel,
  lastRunText,
  parseNames,
  pairStateText,
  runCounts,
  runDetails,
} from "../local/syncPairsModel";
import { applyPairEvent, conflictKey, parseSeen, unseenConflicts } from "../stores/syncPairs";

const run = (over: Partial<SyncPairRun> = {}): SyncPairRun => ({
  pairId: "p1",
  finishedAtMs: new Date(2026, 11, 15, 14, 5).getTime(),
  fromChangeFeed: true,
  queued: [],
  skippedCount: 0,
  refused: [],
  flagged: [],
  waiting: [],
  foldersNotEntered: [],
  invalidNames: [],
  ...over,
});

describe("a pair's last run", () => {
  it("counts what the run did, conflicts and edits on Drive apart", () => {
    const counts = runCounts(
      run({
        queued: ["a.txt", "b (xung đột 2026-12-15 14.05).txt"],
        skippedCount: 7,
        refused: [{ path: "c.txt", reason: "googleFile" }],
        flagged: [
          { path: "b.txt", reason: "conflict", conflictCopy: "b (xung đột 2026-12-15 14.05).txt" },
          { path: "d.txt", reason: "changedOnDrive" },
          { path: "e.txt", reason: "changedOnDrive" },
        ],
        waiting: ["f.txt"],
        unusableDriveNames: ['Tên trên Drive không dùng được làm tên tệp: "sub/x.txt"'],
      }),
    );
    expect(Object.fromEntries(counts.map((c) => [c.key, c.count]))).toEqual({
      queued: 2,
      skipped: 7,
      refused: 1,
      conflict: 1,
      changedOnDrive: 2,
      waiting: 1,
    });
    expect(counts.filter((c) => c.warn).map((c) => c.key)).toEqual([
      "refused",
      "conflict",
      "changedOnDrive",
    ]);
  });

  it("counts a pointed-out file only while it is still left for a person", () => {
    const last = run({
      flagged: [
        { path: "b.txt", reason: "conflict" },
        { path: "d.txt", reason: "changedOnDrive" },
        { path: "e.txt", reason: "changedOnDrive" },
      ],
    });
    const left = (paths: string[]) =>
      paths.map((path) => ({ path, reason: "changedOnDrive", foundAtMs: 1 }));
    const table: [string[], number, number][] = [
      [["b.txt", "d.txt", "e.txt"], 1, 2],
      [["e.txt"], 0, 1],
      [[], 0, 0],
    ];
    for (const [open, conflict, onDrive] of table) {
      const counts = Object.fromEntries(runCounts(last, left(open)).map((c) => [c.key, c.count]));
      expect([counts.conflict, counts.changedOnDrive]).toEqual([conflict, onDrive]);
    }
  });

  it("names each file behind the counts, conflicts first", () => {
    const lines = runDetails(
      run({
        refused: [{ path: "c.txt", reason: "severalOnDrive" }],
        flagged: [
          { path: "d.txt", reason: "changedOnDrive" },
          { path: "b.txt", reason: "conflict", conflictCopy: "b (xung đột 2026-12-15 14.05).txt" },
        ],
        waiting: ["f.txt"],
        unusableDriveNames: ['Tên trên Drive không dùng được làm tên tệp: "sub/x.txt"'],
      }),
    );
    expect(lines).toEqual([
      'Xung đột: b.txt đã đổi ở cả hai phía; bản trên máy được tải lên thành "b (xung đột 2026-12-15 14.05).txt", tệp trên Drive giữ nguyên.',
      "Đổi trên Drive: d.txt (giữ nguyên, không ghi đè).",
      "Từ chối: c.txt (Drive có nhiều tệp cùng tên).",
      "Chờ Drive xác nhận: f.txt.",
      'Tên trên Drive không dùng được làm tên tệp: "sub/x.txt"',
    ]);
  });

  it.each([
    [null, "Chưa chạy lần nào"],
    [run(), "Lần chạy cuối: 15/12/2026 14:05 · theo thay đổi trên Drive"],
    [run({ fromChangeFeed: false }), "Lần chạy cuối: 15/12/2026 14:05 · đọc toàn bộ thư mục Drive"],
  ])("%# says when it ran and how", (last, text) => {
    expect(lastRunText(last)).toBe(text);
  });
});

describe("a pair's labels", () => {
  it.each([
    [{ paused: true, keepInSync: true }, "Tạm dừng"],
    [{ paused: false, keepInSync: true }, "Giữ đồng bộ"],
    [{ paused: false, keepInSync: false }, "Chạy khi bấm"],
  ])("%j", (state, text) => {
    expect(
      pairStateText({
        pairId: "p",
        account: "a@example.com",
        localDir: "/home/a",
        driveParentId: "x",
        createdAtMs: 0,
        ...state,
      }),
    ).toBe(text);
  });

  it("names the Drive folder as it was added, else by what its id says", () => {
    const names = { p1: "Sao lưu" };
    expect(driveFolderLabel({ pairId: "p1", driveParentId: "abc" }, names)).toBe("Sao lưu");
    expect(driveFolderLabel({ pairId: "p2", driveParentId: "root" }, names)).toBe("Drive của tôi");
    expect(driveFolderLabel({ pairId: "p2", driveParentId: "abc" }, names)).toBe(
      "Thư mục Drive abc",
    );
  });

  it.each([
    [null, {}],
    ["not json", {}],
    ["[1,2]", {}],
    ['{"a":"Sao lưu","b":3}', { a: "Sao lưu" }],
  ])("reads remembered names from %j", (stored, names) => {
    expect(parseNames(stored)).toEqual(names);
  });
});

describe("the list followed through the engine's events", () => {
  const pair = (pairId: string, over: Partial<SyncPair> = {}): SyncPair => ({
    pairId,
    account: "an@example.com",
    localDir: `/home/an/${pairId}`,
    driveParentId: "f1",
    keepInSync: false,
    paused: false,
    createdAtMs: 1,
    lastRun: null,
    ...over,
  });
  const list = [pair("a"), pair("b")];

  it.each([
    [
      "a run of a listed pair replaces it in place",
      { pairId: "a", pair: pair("a", { lastRun: run() }) },
      ["a", "b"],
      0,
    ],
    ["a new pair goes last", { pairId: "c", pair: pair("c") }, ["a", "b", "c"], 2],
    ["a removed pair leaves", { pairId: "a", pair: null }, ["b"], -1],
  ])("%s", (_what, event, ids, changedAt) => {
    const next = applyPairEvent(list, event);
    expect(next?.map((p) => p.pairId)).toEqual(ids);
    if (changedAt >= 0) expect(next?.[changedAt]).toBe(event.pair);
    expect(list.map((p) => p.pairId)).toEqual(["a", "b"]);
  });

  it("leaves the list as it is when the event changes nothing", () => {
    expect(applyPairEvent(list, { pairId: "zz", pair: null })).toBe(list);
    expect(applyPairEvent(null, { pairId: "a", pair: pair("a") })).toBeNull();
    expect(applyPairEvent(list, null)).toBe(list);
  });
});

describe("what a new pair's first run will do", () => {
  it.each([
    [
      "new files only",
      run({ queued: ["a", "b"] }),
      "Lần chạy đầu sẽ gửi 2 tệp từ máy này lên Drive; không tải gì từ Drive về máy này.",
    ],
    [
      "adopted and kept both",
      run({
        queued: ["a"],
        adopted: ["b", "c"],
        flagged: [{ path: "d", reason: "conflict" }],
        refused: [{ path: "e", reason: "googleFile" }],
      }),
      "Lần chạy đầu sẽ gửi 1 tệp từ máy này lên Drive, không gửi lại 2 tệp Drive đã có cùng nội dung, gửi 1 tệp trùng tên lên Drive thành bản sao bên cạnh tệp trên Drive, bỏ qua 1 tệp; không tải gì từ Drive về máy này.",
    ],
  ])("%s", (_what, preview, text) => {
    expect(previewText(preview)).toBe(text);
    // "nhận" (receive) read as files coming to this computer.
    expect(text).not.toContain("nhận");
  });

  it("names the first few files of each kind, and how many more", () => {
    const groups = previewGroups(
      run({
        queued: ["1.txt", "2.txt", "3.txt", "4.txt", "5.txt"],
        adopted: ["same.txt"],
        flagged: [
          { path: "x.txt", reason: "conflict" },
          { path: "y.txt", reason: "changedOnDrive" },
        ],
      }),
    );
    expect(groups.map((g) => [g.key, g.label, namesText(g)])).toEqual([
      ["queued", "Gửi lên Drive", "1.txt, 2.txt, 3.txt và 2 tệp khác"],
      ["adopted", "Đã có trên Drive, không gửi lại", "same.txt"],
      ["conflict", "Trùng tên với tệp khác trên Drive, lên Drive thành bản sao", "x.txt"],
    ]);
    expect(previewGroups(run())).toEqual([]);
  });
});

describe("files a pair keeps for a person", () => {
  const pairWith = (pairId: string, conflicts: SyncPair["conflicts"]): SyncPair => ({
    pairId,
    account: "an@example.com",
    localDir: "/home/an",
    driveParentId: "f1",
    keepInSync: false,
    paused: false,
    createdAtMs: 1,
    conflicts,
  });
  const both = {
    path: "a.txt",
    reason: "conflict",
    conflictCopy: "a (xung đột).txt",
    foundAtMs: 5,
  };
  const driveOnly = { path: "b.txt", reason: "changedOnDrive", foundAtMs: 6 };

  it("says what each is, the copy by name", () => {
    expect(conflictText(both)).toBe(
      'Đổi ở cả hai phía; bản trên máy đã lên Drive thành "a (xung đột).txt".',
    );
    expect(conflictText(driveOnly)).toBe("Đổi trên Drive; tệp trên máy chưa đổi.");
  });

  it.each([
    ["1AbC_d-9", "https://drive.google.com/drive/folders/1AbC_d-9"],
    [undefined, null],
    ["", null],
    ["../../evil", null],
    ["x?y=1", null],
    ["javascript:alert(1)", null],
  ])("opens the folder %j on Drive only from a well-formed id", (driveFolderId, url) => {
    expect(conflictFolderUrl({ ...both, driveFolderId })).toBe(url);
  });

  it("tells of each conflict once: a closed one stays closed, a new one at the same path is told", () => {
    const pairs = [pairWith("p1", [both, driveOnly]), pairWith("p2", [])];
    expect(unseenConflicts(pairs, []).map((u) => u.conflict)).toEqual([both]);
    const seen = [conflictKey(pairs[0], both)];
    expect(unseenConflicts(pairs, seen)).toEqual([]);
    const again = [pairWith("p1", [{ ...both, foundAtMs: 9 }])];
    expect(unseenConflicts(again, seen)).toHaveLength(1);
  });

  it("reads what was closed, ignoring anything else stored", () => {
    expect(parseSeen('["a", 3, "b"]')).toEqual(["a", "b"]);
    expect(parseSeen("{")).toEqual([]);
    expect(parseSeen(null)).toEqual([]);
  });
});

describe("the pair's Drive folder", () => {
  it("is shown by its path on Drive first, so two folders of one name are told apart", () => {
    const names = { p1: "Sao lưu" };
    expect(
      driveFolderLabel(
        { pairId: "p1", driveParentId: "f1", driveFolderPath: "Drive của tôi/A/Sao lưu" },
        names,
      ),
    ).toBe("Drive của tôi/A/Sao lưu");
    expect(
      driveFolderLabel({ pairId: "p1", driveParentId: "f1", driveFolderPath: null }, names),
    ).toBe("Sao lưu");
  });
});
