import { describe, expect, it } from "vitest";
import { parseSpeedLimit, updateStatusText } from "../settings/settingsModel";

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
      "Bản dựng này không có khoá xác minh bản cập nhật nên không tự cập nhật; hãy cài phiên bản mới bằng gói cài đặt.",
    ],
  ])("%s", (status, text) =>
    expect(updateStatusText(status, "0.3.0", 42, "hỏng", "https://updates.example.org")).toBe(text),
  );
  it("names no server before the origin is known", () =>
    expect(updateStatusText("idle", null, 0, null, null)).toBe("Tự động kiểm tra cập nhật."));
});
