import { describe, expect, it } from "vitest";
import { syncMessages } from "../local/syncSummary";
import { queuedPathCount, uploadLeftOutText } from "../lib/uploadLeftOut";

describe("sync result messages", () => {
  it.each([
    [{ queuedCount: 2, skippedCount: 1 }, ["success"], "đã thêm 2 tệp"],
    [{ queuedCount: 0, skippedCount: 3 }, ["info"], "Thư mục đã khớp với Drive"],
    [
      { queuedCount: 0, skippedCount: 0, foldersNotEntered: ["/a/deep"], invalidNames: [] },
      ["info", "error"],
      "Không có tệp mới",
    ],
    [
      { queuedCount: 1, skippedCount: 0, foldersNotEntered: [], invalidNames: ["/a/b\uFFFD"] },
      ["success", "error"],
      "đã thêm 1 tệp",
    ],
    [
      {
        queuedCount: 0,
        skippedCount: 1,
        refusedFiles: [{ path: "a.txt", reason: "severalOnDrive" }],
      },
      ["info", "error"],
      "Không có tệp mới",
    ],
  ])("%j", (result, kinds, first) => {
    const messages = syncMessages(result);
    expect(messages.map((m) => m.kind)).toEqual(kinds);
    expect(messages[0].text).toContain(first);
  });

  it("names what was left alone, the first three and a count of the rest", () => {
    const deep = ["/d1", "/d2", "/d3", "/d4", "/d5"];
    const [, notEntered, invalid] = syncMessages({
      queuedCount: 0,
      skippedCount: 0,
      foldersNotEntered: deep,
      invalidNames: ["/x\uFFFD"],
    });
    expect(notEntered.text).toBe(
      "Chưa đồng bộ 5 thư mục nằm sâu quá 64 cấp: /d1, /d2, /d3 và 2 mục khác",
    );
    expect(invalid.text).toBe(
      "Bỏ qua 1 mục có tên không phải UTF-8 hợp lệ (hãy đổi tên): /x\uFFFD",
    );
  });

  it("names the files left alone, one message per reason", () => {
    const messages = syncMessages({
      queuedCount: 1,
      skippedCount: 0,
      refusedFiles: [
        { path: "a.txt", reason: "severalOnDrive" },
        { path: "plan", reason: "googleFile" },
        { path: "sub/b.txt", reason: "severalOnDrive" },
        { path: "c", reason: "severalOnDrive" },
        { path: "link", reason: "shortcut" },
        { path: "d", reason: "severalOnDrive" },
      ],
    });
    expect(messages.map((m) => m.text)).toEqual([
      "Đồng bộ: đã thêm 1 tệp mới/thay đổi (bỏ qua 0 tệp trùng)",
      "Không đồng bộ 4 tệp vì Drive có nhiều tệp cùng tên: a.txt, sub/b.txt, c và 1 mục khác",
      "Không đồng bộ 1 tệp vì trên Drive tệp cùng tên là tệp Google (Docs, Sheets, ...), không ghi đè được: plan",
      "Không đồng bộ 1 tệp vì trên Drive tệp cùng tên là lối tắt, không ghi đè được: link",
    ]);
  });
});

describe("an upload's left-out names", () => {
  it("names what was left out and counts only the given paths that were taken", () => {
    const answer = {
      tasks: [],
      invalidNames: ["/up/bad\uFFFD.txt", "/photo\uFFFD.png", "/up/sub\uFFFD", "/x\uFFFD"],
    };
    expect(uploadLeftOutText(answer)).toBe(
      "Bỏ qua 4 mục có tên không phải UTF-8 hợp lệ (hãy đổi tên): /up/bad\uFFFD.txt, /photo\uFFFD.png, /up/sub\uFFFD và 1 mục khác",
    );
    expect(queuedPathCount(["/up", "/photo\uFFFD.png", "/plain.txt"], answer)).toBe(2);
    expect(queuedPathCount(["/photo\uFFFD.png"], answer)).toBe(0);
  });

  it("says nothing when every name was taken", () => {
    expect(uploadLeftOutText({ tasks: [], invalidNames: [] })).toBeNull();
    expect(queuedPathCount(["/a", "/b"], { tasks: [], invalidNames: [] })).toBe(2);
  });
});
