import { describe, expect, it } from "vitest";
import { parseSpeedLimit, updateStatusText } from "../settings/settingsModel";
import { nextShownCount, progressiveRange } from "../lib/useProgressiveList";

describe("speed field", () => {
  it.each([
    ["", 0],
    ["-5", 0],
    ["abc", 0],
    ["2.5", 2.5],
    ["12", 12],
    ["  ", 0],
  ])("%j stores %s", (text, n) => expect(parseSpeedLimit(text)).toBe(n));
});

describe("update status line", () => {
  it.each([
    ["checking", "Đang kiểm tra phiên bản mới..."],
    ["up-to-date", "Bạn đang sử dụng phiên bản mới nhất."],
    ["available", "Đã có phiên bản mới v0.3.0."],
    ["downloading", "Đang tải bản cập nhật... 42%"],
    ["installing", "Đang cài đặt bản cập nhật và khởi động lại..."],
    ["error", "Không thể kiểm tra cập nhật: hỏng."],
    ["idle", "Tự động kiểm tra cập nhật từ https://updates.example.org."],
    [
      "unavailable",
      "Bản build này không có khoá xác minh bản cập nhật nên không tự cập nhật; hãy cài phiên bản mới bằng gói cài đặt.",
    ],
  ])("%s", (status, text) =>
    expect(updateStatusText(status, "0.3.0", 42, "hỏng", "https://updates.example.org")).toBe(text),
  );
  it("names no server before the origin is known", () =>
    expect(updateStatusText("idle", null, 0, null, null)).toBe("Tự động kiểm tra cập nhật."));
});

describe("progressive list", () => {
  it("shows 150 rows at first and grows by steps", () => {
    expect(progressiveRange(150, 1000, true)).toEqual({
      startIndex: 0,
      endIndex: 150,
      topPadding: 0,
      bottomPadding: 0,
      isVirtualized: true,
    });
    expect(progressiveRange(150, 100, true).endIndex).toBe(100);
    expect(progressiveRange(150, 1000, false)).toMatchObject({
      endIndex: 1000,
      isVirtualized: false,
    });
    expect(nextShownCount(450, 1000)).toBe(450);
    expect(nextShownCount(450, 300)).toBe(300);
    expect(nextShownCount(450, 120)).toBe(150);
  });
});
