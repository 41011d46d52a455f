import { describe, expect, it } from "vitest";
import {
  formatBytes,
  formatDay,
  formatDayTime,
  formatEta,
  formatSpeed,
  splitExtension,
  statusLabels,
} from "../lib/format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [102400, "100 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5.5 * 1024 ** 3, "5.5 GB"],
    [2 ** 50, "1024 TB"],
  ])("%s gives %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("formatSpeed", () => {
  it.each([
    [0, "0 MB/s"],
    [-1, "0 MB/s"],
    [Number.NaN, "0 MB/s"],
    [2048, "2 KB/s"],
    [1048575, "1024 KB/s"],
    [1048576, "1.00 MB/s"],
    [3145728, "3.00 MB/s"],
  ])("%s gives %s", (n, text) => expect(formatSpeed(n)).toBe(text));
});

describe("formatEta", () => {
  it.each([
    [null, "—"],
    [undefined, "—"],
    [Number.NaN, "—"],
    [0, "0s"],
    [-3, "0s"],
    [59.9, "59s"],
    [61, "1m 1s"],
    [3600, "1h 0m"],
    [3725, "1h 2m"],
  ])("%s gives %s", (s, text) => expect(formatEta(s as number | null)).toBe(text));
});

describe("splitExtension", () => {
  it.each([
    ["photo.jpg", "photo", ".jpg"],
    ["archive.tar.gz", "archive.tar", ".gz"],
    [".bashrc", ".bashrc", ""],
    ["trailing.", "trailing.", ""],
    ["README", "README", ""],
  ])("%s", (name, stem, ext) => expect(splitExtension(name)).toEqual({ stem, ext }));
});

it("labels every transfer status", () => {
  expect(statusLabels).toEqual({
    queued: "Đang chờ",
    hashing: "Đang kiểm tra MD5",
    running: "Đang truyền",
    paused: "Tạm dừng",
    completed: "Hoàn tất",
    failed: "Lỗi",
    cancelled: "Đã hủy",
    skipped: "Bỏ qua (trùng MD5)",
  });
});

describe("dates", () => {
  // Local times, so the table holds in any time zone.
  it.each([
    [new Date(2026, 11, 14, 7, 31, 41), "14/12/2026", "14/12/2026 07:31"],
    [new Date(2024, 0, 5, 23, 5), "05/01/2024", "05/01/2024 23:05"],
    [new Date(2024, 0, 5, 0, 0).getTime(), "05/01/2024", "05/01/2024 00:00"],
  ])("%s", (value, day, dayTime) => {
    expect(formatDay(value)).toBe(day);
    expect(formatDayTime(value)).toBe(dayTime);
  });

  it.each([null, undefined, "", 0, "not a date", Number.NaN])("%s is no date", (value) => {
    expect(formatDay(value)).toBe("");
    expect(formatDayTime(value)).toBe("");
  });
});
