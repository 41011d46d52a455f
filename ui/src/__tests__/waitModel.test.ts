import { describe, expect, it } from "vitest";
import type { AccountLimits } from "../api/types";
import {
  accountLimitLines,
  clockText,
  durationText,
  formatGB,
  limitsOf,
  retryText,
  taskWaitText,
  waitChipLabel,
} from "../transfers/waitModel";

// 2026-12-14 10:00:00 local time.
const NOW = new Date(2026, 11, 14, 10, 0, 0).getTime();
const MIN = 60_000;

function entry(over: Partial<AccountLimits> = {}): AccountLimits {
  return {
    account: "a@example.com",
    uploadedBytes: 312e9,
    waitReason: null,
    retryAtMs: null,
    throttledUntilMs: null,
    ...over,
  };
}

describe("durations and times", () => {
  it.each([
    [400, "1 giây"],
    [40_000, "40 giây"],
    [60_000, "1 phút"],
    [29 * MIN + 1, "30 phút"],
    [60 * MIN, "1 giờ"],
    [6 * 60 * MIN + 5 * MIN, "6 giờ 5 phút"],
  ])("%i ms reads %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
  it("names the day only when it is not today", () => {
    expect(clockText(NOW + 35 * MIN, NOW)).toBe("10:35");
    expect(clockText(NOW + 16 * 60 * MIN, NOW)).toBe("02:00 ngày 15/12");
  });
  it("says when the next attempt comes", () => {
    expect(retryText(NOW + 30 * MIN, NOW)).toBe("tự thử lại lúc 10:30 (sau 30 phút)");
    expect(retryText(NOW - 1, NOW)).toBe("đang thử lại");
    expect(retryText(null, NOW)).toBe("");
  });
  it.each([
    [0, "0 B"],
    [4300, "4.3 KB"],
    [2.5e9, "2.5 GB"],
    [312.4e9, "312 GB"],
    [750e9, "750 GB"],
  ])("%i bytes are %s", (bytes, text) => {
    expect(formatGB(bytes)).toBe(text);
  });
});

describe("a row that waits", () => {
  it.each([
    [
      "uploadCap",
      "Đã chạm giới hạn tải lên trong ngày của Google — tự thử lại lúc 10:30 (sau 30 phút)",
    ],
    ["storageFull", "Google Drive đã đầy — tự thử lại lúc 10:30 (sau 30 phút)"],
    [
      "downloadQuota",
      "Tệp đã vượt hạn mức tải xuống của Google — tự thử lại lúc 10:30 (sau 30 phút)",
    ],
  ] as const)("%s says why and until when", (waitReason, text) => {
    expect(taskWaitText({ status: "queued", waitReason, retryAtMs: NOW + 30 * MIN }, NOW)).toBe(
      text,
    );
  });
  it.each([
    ["running", NOW + 40_000, "Google đang giới hạn tốc độ — thử lại sau 40 giây"],
    ["queued", NOW + 1_500, "Google đang giới hạn tốc độ — thử lại sau 2 giây"],
    ["running", NOW - 1, "Google đang giới hạn tốc độ — đang thử lại"],
  ] as const)(
    "a %s task slowed down by Google says how long is left (%#)",
    (status, retryAtMs, text) => {
      expect(taskWaitText({ status, waitReason: "rateLimited", retryAtMs }, NOW)).toBe(text);
    },
  );
  it.each([
    ["an@example.com", "Cần đăng nhập lại tài khoản an@example.com"],
    ["", "Cần đăng nhập lại tài khoản Google"],
  ])("a task whose account %j must sign in again says so, without a time", (account, text) => {
    expect(
      taskWaitText({ status: "queued", waitReason: "signIn", retryAtMs: null, account }, NOW),
    ).toBe(text);
    expect(waitChipLabel({ waitReason: "signIn" })).toBe("Chờ đăng nhập");
    expect(waitChipLabel({ waitReason: "uploadCap" })).toBe("Chờ Google");
  });
  it("says nothing of a slowing down once the task stopped", () => {
    expect(
      taskWaitText({ status: "paused", waitReason: "rateLimited", retryAtMs: NOW + 5_000 }, NOW),
    ).toBeNull();
  });
  it("says nothing for a task that does not wait, or no longer is queued", () => {
    expect(taskWaitText({ status: "queued", waitReason: null, retryAtMs: null }, NOW)).toBeNull();
    expect(
      taskWaitText({ status: "paused", waitReason: "uploadCap", retryAtMs: NOW + MIN }, NOW),
    ).toBeNull();
  });
});

describe("the sidebar's lines", () => {
  it("shows today's uploads against the daily limit", () => {
    expect(accountLimitLines(entry(), 750e9, NOW, false)).toEqual([
      { kind: "ledger", text: "Đã tải lên hôm nay: 312 GB / 750 GB" },
    ]);
  });
  it("shows a parked account with its next attempt, a full Drive and throttling", () => {
    const parked = accountLimitLines(
      entry({ waitReason: "uploadCap", retryAtMs: NOW + 30 * MIN, throttledUntilMs: NOW + 40_000 }),
      750e9,
      NOW,
      false,
    );
    expect(parked.map((l) => l.kind)).toEqual(["ledger", "parked", "throttled"]);
    expect(parked[1].text).toBe(
      "Google tạm ngừng nhận tệp tải lên — tự thử lại lúc 10:30 (sau 30 phút)",
    );
    expect(parked[2].text).toBe("Google đang giới hạn tốc độ, thử lại sau 40 giây");

    const full = accountLimitLines(
      entry({ waitReason: "storageFull", retryAtMs: NOW + 15 * MIN }),
      750e9,
      NOW,
      false,
    );
    expect(full[1]).toEqual({
      kind: "full",
      text: "Google Drive đã đầy — tệp tải lên chờ đến khi có chỗ (kiểm tra lại lúc 10:15)",
    });
    expect(accountLimitLines(entry(), 750e9, NOW, true)[1]).toEqual({
      kind: "full",
      text: "Google Drive đã đầy",
    });
  });
  it("drops a throttle that has ended and shows nothing without an entry", () => {
    expect(
      accountLimitLines(entry({ throttledUntilMs: NOW - 1 }), 750e9, NOW, false).map((l) => l.kind),
    ).toEqual(["ledger"]);
    expect(accountLimitLines(null, 750e9, NOW, false)).toEqual([]);
  });
  it("finds the entry of an account, or of the active one", () => {
    const limits = {
      activeAccount: "b@example.com",
      uploadCapBytes: 750e9,
      accounts: [entry({ account: "b@example.com" }), entry()],
    };
    expect(limitsOf(limits)?.account).toBe("b@example.com");
    expect(limitsOf(limits, "a@example.com")?.account).toBe("a@example.com");
    expect(limitsOf(null)).toBeNull();
  });
});
