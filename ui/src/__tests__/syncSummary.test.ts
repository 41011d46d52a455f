import { describe, expect, it } from "vitest";
import { syncMessages } from "../local/syncSummary";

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
      { queuedCount: 0, skippedCount: 1, refusedFiles: ["a.txt"] },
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

  it("names the files Drive holds several of", () => {
    const messages = syncMessages({
      queuedCount: 1,
      skippedCount: 0,
      refusedFiles: ["a.txt", "sub/b.txt", "c", "d"],
    });
    expect(messages.map((m) => m.text)).toEqual([
      "Đồng bộ: đã thêm 1 tệp mới/thay đổi (bỏ qua 0 tệp trùng)",
      "Không đồng bộ 4 tệp vì Drive có nhiều tệp cùng tên: a.txt, sub/b.txt, c và 1 mục khác",
    ]);
  });
});
