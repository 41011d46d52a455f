// @vitest-environment jsdom
// Tasks the engine's stop paused are told apart from a person's pause: their
// row says so, and the queue offers one action that resumes them, only while
// there are any.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TransferTask } from "../api/types";
import { QueueToolbar } from "../transfers/QueueToolbar";
import { TransferRow } from "../transfers/TransferRow";
import { type BulkAction, countTasks } from "../transfers/transfersModel";
import { task } from "./queueTaskFixture";
import { mountDomHost, unmountDomHost } from "./domHost";

const ACTION = "Tiếp tục các tác vụ bị dừng khi khởi động lại";

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  ({ host, root } = mountDomHost());
});

afterEach(() => unmountDomHost({ host, root }));

function chipOf(t: TransferTask): string {
  act(() => root.render(<TransferRow task={t} sharing={false} onAction={() => {}} />));
  return host.querySelector(".status-chip")?.textContent ?? "";
}

function toolbar(tasks: TransferTask[], onBulk: (action: BulkAction) => void) {
  act(() =>
    root.render(
      <QueueToolbar
        tab="all"
        onTab={() => {}}
        counters={countTasks(tasks)}
        bulkRunning={null}
        onBulk={onBulk}
        shownCount={tasks.length}
        totalCount={tasks.length}
      />,
    ),
  );
  return [...host.querySelectorAll("button")].find((b) => b.textContent === ACTION);
}

describe("tasks held by a restart", () => {
  it.each([
    [{ status: "paused", pausedBy: "restart" }, "Dừng khi khởi động lại"],
    [{ status: "paused", pausedBy: "user" }, "Tạm dừng"],
    [{ status: "paused" }, "Tạm dừng"],
    [{ status: "failed" }, "Lỗi"],
  ] as const)("a row of %o reads %s", (over, label) => {
    expect(chipOf(task(over))).toBe(label);
  });

  it("counts only the tasks the stop paused", () => {
    const c = countTasks([
      task({ id: "a", status: "paused", pausedBy: "restart" }),
      task({ id: "b", status: "paused", pausedBy: "user" }),
      task({ id: "c", status: "queued" }),
    ]);
    expect(c.interrupted).toBe(1);
    expect(c.paused).toBe(2);
  });

  it("offers the action only while such tasks exist, and it runs resumeInterrupted", () => {
    expect(toolbar([task({ status: "paused", pausedBy: "user" })], () => {})).toBeUndefined();
    const onBulk = vi.fn();
    const button = toolbar(
      [task({ status: "paused", pausedBy: "restart" }), task({ id: "b", status: "paused" })],
      onBulk,
    );
    expect(button).toBeDefined();
    expect(button?.disabled).toBe(false);
    act(() => button?.click());
    expect(onBulk).toHaveBeenCalledWith("resume_interrupted");
  });
});
