import { describe, expect, it } from "vitest";
import type { TransferTask } from "../api/types";
import type { TransferStatus } from "../lib/format";
import { removeAccountDetail, unfinishedTasksOf } from "../shell/removeAccountModel";
import { task as queueTask } from "./queueTaskFixture";

function task(account: string, status: TransferStatus): TransferTask {
  return queueTask({
    id: `${account}-${status}`,
    status,
    fileName: "a.bin",
    localPath: "/a.bin",
    totalBytes: 1,
    protocol: "H2",
    account,
  });
}

describe("the tasks an account's removal would cancel", () => {
  const all: TransferStatus[] = [
    "queued",
    "hashing",
    "running",
    "paused",
    "failed",
    "completed",
    "cancelled",
    "skipped",
  ];
  const tasks = [
    ...all.map((s) => task("an@example.com", s)),
    ...all.map((s) => task("binh@example.com", s)),
  ];

  it("counts the account's unfinished ones, failed included, matching the e-mail as typed", () => {
    expect(unfinishedTasksOf(tasks, "an@example.com")).toBe(5);
    expect(unfinishedTasksOf(tasks, " AN@Example.com ")).toBe(5);
    expect(unfinishedTasksOf(tasks, "chi@example.com")).toBe(0);
    expect(unfinishedTasksOf([], "an@example.com")).toBe(0);
  });

  it("tells how many will be cancelled", () => {
    expect(removeAccountDetail(3)).toContain("còn 3 tác vụ");
  });
});
