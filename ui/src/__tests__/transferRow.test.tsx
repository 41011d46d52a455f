// @vitest-environment jsdom
// A row that waits for Google counts down by itself: the time left moves on
// as time passes, with no new event for the task.
import { act, Profiler } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TransferTask } from "../api/types";
import { markProgress } from "../stores/streamModel";
import { stallDuration } from "../transfers/progressModel";
import { TransferRow } from "../transfers/TransferRow";
import { mountDomHost, unmountDomHost } from "./domHost";
import { task as queueTask } from "./queueTaskFixture";

// 2026-12-14 10:00:00 local time.
const NOW = new Date(2026, 11, 14, 10, 0, 0).getTime();
const MIN = 60_000;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  ({ host, root } = mountDomHost());
});

afterEach(async () => {
  await unmountDomHost({ host, root });
  vi.useRealTimers();
});

function task(over: Partial<TransferTask>): TransferTask {
  return queueTask({
    id: "t",
    fileName: "a.bin",
    localPath: "/home/an/a.bin",
    totalBytes: 1000,
    protocol: "H2",
    createdAt: NOW,
    updatedAt: NOW,
    account: "an@example.com",
    ...over,
  });
}

const waitLine = () => host.querySelector(".transfer-wait")?.textContent ?? null;

function show(t: TransferTask) {
  act(() => root.render(<TransferRow task={t} sharing={false} onAction={() => undefined} />));
}

describe("a waiting row's countdown", () => {
  it.each([
    [
      task({ waitReason: "uploadCap", retryAtMs: NOW + 30 * MIN }),
      10 * MIN,
      "Đã chạm giới hạn tải lên trong ngày của Google — tự thử lại lúc 10:30 (sau 30 phút)",
      "Đã chạm giới hạn tải lên trong ngày của Google — tự thử lại lúc 10:30 (sau 20 phút)",
    ],
    [
      task({ status: "running", waitReason: "rateLimited", retryAtMs: NOW + 40_000 }),
      15_000,
      "Google đang giới hạn tốc độ — thử lại sau 40 giây",
      "Google đang giới hạn tốc độ — thử lại sau 25 giây",
    ],
    [
      task({ status: "running", waitReason: "rateLimited", retryAtMs: NOW + 3_000 }),
      5_000,
      "Google đang giới hạn tốc độ — thử lại sau 3 giây",
      "Google đang giới hạn tốc độ — đang thử lại",
    ],
  ])("moves on by itself (%#)", (t, elapsed, first, later) => {
    show(t);
    expect(waitLine()).toBe(first);
    act(() => vi.advanceTimersByTime(elapsed));
    expect(waitLine()).toBe(later);
  });

  it("reads the clock again when the wait changes between two ticks", () => {
    show(task({ status: "running", waitReason: "rateLimited", retryAtMs: NOW + 3_000 }));
    // Less than a tick later the request gives up and the upload waits 30 minutes from now.
    act(() => vi.advanceTimersByTime(800));
    show(task({ waitReason: "uploadCap", retryAtMs: NOW + 800 + 30 * MIN }));
    expect(waitLine()).toBe(
      "Đã chạm giới hạn tải lên trong ngày của Google — tự thử lại lúc 10:30 (sau 30 phút)",
    );
  });

  it("reads the clock when a wait begins on a row that kept none", () => {
    show(task({ status: "running" }));
    vi.setSystemTime(NOW + 900); // no tick runs for a row that does not wait
    show(task({ waitReason: "uploadCap", retryAtMs: NOW + 900 + 30 * MIN }));
    expect(waitLine()).toBe(
      "Đã chạm giới hạn tải lên trong ngày của Google — tự thử lại lúc 10:30 (sau 30 phút)",
    );
  });

  it.each(["queued", "paused", "completed", "failed"] as const)(
    "keeps no clock for a %s row that does not wait",
    (status) => {
      show(task({ status }));
      expect(waitLine()).toBeNull();
      expect(vi.getTimerCount()).toBe(0);
    },
  );
});

describe("a stalled row", () => {
  const speed = () => host.querySelector(".transfer-speed")?.textContent ?? null;
  const stall = () => host.querySelector(".transfer-speed.is-stalled");

  it.each([
    [
      task({ status: "running", direction: "download", transferredBytes: 400, speedBps: 0 }),
      "Đang chờ Google Drive gửi tiếp dữ liệu — không nhận được byte nào trong 10 giây",
      "Chờ Drive gửi dữ liệu • 10 giây",
    ],
    [
      task({ status: "running", direction: "upload", transferredBytes: 400, speedBps: 0 }),
      "Đang chờ Google Drive nhận tiếp dữ liệu — không gửi được byte nào trong 10 giây",
      "Chờ Drive nhận dữ liệu • 10 giây",
    ],
    [
      task({ status: "running", transferredBytes: 0 }),
      "Đang chờ Google Drive trả lời — chưa có byte nào sau 10 giây",
      "Chờ Drive trả lời • 10 giây",
    ],
  ])(
    "says what it waits for in the speed's place once no byte moved for 10 s",
    (t, text, short) => {
      show(t);
      expect(stall()).toBeNull();
      // Nothing moves: no "0 MB/s" and no time left; Drive is not said to
      // hold it before the 10 s are up.
      expect(speed()).toBeNull();
      expect(host.querySelector(".status-chip")?.textContent).toBe("Đang truyền");
      act(() => vi.advanceTimersByTime(11_000));
      expect(host.querySelector(".status-chip")?.textContent).toBe("Chờ Drive");
      expect(stall()?.getAttribute("title")).toBe(text);
      expect(stall()?.getAttribute("role")).toBe("status");
      expect(stall()?.querySelector("[aria-hidden]")?.textContent).toBe(short);
      expect(stall()?.querySelector(".sr-only")?.textContent).toBe(text);
      // No line of its own: the row keeps its height.
      expect(waitLine()).toBeNull();
    },
  );

  it("a report of progress ends the stall, and the count starts from it", () => {
    const stalled = task({ status: "running", direction: "download", transferredBytes: 400 });
    show(stalled);
    act(() => vi.advanceTimersByTime(12_000));
    expect(stall()).not.toBeNull();
    show({ ...stalled, transferredBytes: 800, speedBps: 2_097_152, updatedAt: NOW + 12_000 });
    expect(stall()).toBeNull();
    expect(speed()).toMatch(/^2.00 MB\/s/);
    act(() => vi.advanceTimersByTime(9_000));
    expect(stall()).toBeNull();
    act(() => vi.advanceTimersByTime(2_000));
    expect(stall()?.getAttribute("title")).toMatch(/không nhận được byte nào trong 10 giây$/);
  });

  it("a limit of Google's or Drive's answer after the last byte speaks instead", () => {
    show(task({ status: "running", waitReason: "rateLimited", retryAtMs: NOW + 60_000 }));
    act(() => vi.advanceTimersByTime(20_000));
    expect(waitLine()).toBe("Google đang giới hạn tốc độ — thử lại sau 40 giây");
    expect(stall()).toBeNull();
    show(task({ status: "running", transferredBytes: 1000 }));
    act(() => vi.advanceTimersByTime(20_000));
    expect(stall()).toBeNull();
  });
});

describe("a row's account", () => {
  const accountTag = () => host.querySelector(".transfer-account")?.textContent ?? null;
  const render = (t: TransferTask, showAccount: boolean) =>
    act(() =>
      root.render(
        <TransferRow
          task={t}
          sharing={false}
          showAccount={showAccount}
          onAction={() => undefined}
        />,
      ),
    );

  it("is named when more than one account is signed in, and only then", () => {
    render(task({}), true);
    expect(accountTag()).toBe("an@example.com");
    render(task({}), false);
    expect(accountTag()).toBeNull();
  });

  it("says which account must sign in again while the task waits for it", () => {
    render(task({ waitReason: "signIn", retryAtMs: null }), false);
    expect(waitLine()).toBe("Cần đăng nhập lại tài khoản an@example.com");
    expect(host.querySelector(".status-chip")?.textContent).toBe("Chờ đăng nhập");
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("a row's note", () => {
  it("shows what a finished task did other than it was asked, and nothing when it did not", () => {
    const note = "Tệp trên Drive đã bị chuyển khỏi thư mục đồng bộ; đã tải lên thành tệp mới.";
    show(task({ status: "completed", transferredBytes: 1000, note }));
    expect(host.querySelector("[role=note]")?.textContent).toBe(note);
    show(task({ status: "completed", transferredBytes: 1000, note: null }));
    expect(host.querySelector("[role=note]")).toBeNull();
  });
});

describe("a stall's duration", () => {
  it.each([
    [10_000, "10 giây"],
    [19_999, "10 giây"],
    [20_000, "20 giây"],
    [59_999, "50 giây"],
    [60_000, "1 phút"],
    [61_000, "2 phút"],
    [3_600_000 + 60_000, "1 giờ 1 phút"],
  ])("%i ms reads %s: it moves in steps, not every second", (ms, text) => {
    expect(stallDuration(ms)).toBe(text);
  });
});

describe("an upload Drive holds", () => {
  const MB = 1_000_000;
  const chip = () => host.querySelector(".status-chip")?.textContent ?? null;
  const size = () => host.querySelector(".transfer-size")?.textContent ?? null;
  const speed = () =>
    host.querySelector(".transfer-speed [aria-hidden]")?.textContent ??
    host.querySelector(".transfer-speed")?.textContent ??
    null;
  const held = task({ status: "running", totalBytes: 5_700_000 });

  // The engine's reports one after the other, each taken as the page's store
  // takes it, and what the row then says (at the report's own time).
  it.each([
    [
      "moving",
      [{ transferredBytes: 1 * MB, speedBps: 2 * MB, etaSeconds: 3, updatedAt: NOW }],
      ["Đang truyền", "977 KB / 5.4 MB (18%)", "1.91 MB/s • 3s"],
    ],
    [
      "the socket filled and nothing moves",
      [
        { transferredBytes: 4.5 * MB, speedBps: 900_000, etaSeconds: 2, updatedAt: NOW },
        { transferredBytes: 4.5 * MB, speedBps: 0, etaSeconds: null, updatedAt: NOW + 2_000 },
      ],
      ["Đang truyền", "4.3 MB / 5.4 MB (79%)", null],
    ],
    [
      "the stalled chunk sent again",
      [
        { transferredBytes: 4.5 * MB, speedBps: 900_000, etaSeconds: 2, updatedAt: NOW },
        { transferredBytes: 3.5 * MB, speedBps: 951_000, etaSeconds: 3, updatedAt: NOW + 5_000 },
      ],
      ["Đang truyền", "4.3 MB / 5.4 MB (79%)", null],
    ],
    [
      "sent again and past where it was",
      [
        { transferredBytes: 4.5 * MB, speedBps: 900_000, etaSeconds: 2, updatedAt: NOW },
        { transferredBytes: 3.5 * MB, speedBps: 951_000, etaSeconds: 3, updatedAt: NOW + 5_000 },
        { transferredBytes: 5 * MB, speedBps: 951_000, etaSeconds: 1, updatedAt: NOW + 6_000 },
      ],
      ["Đang truyền", "4.8 MB / 5.4 MB (88%)", "929 KB/s • 1s"],
    ],
    [
      "tried again after it failed: a fresh count",
      [
        { transferredBytes: 4.5 * MB, speedBps: 0, updatedAt: NOW },
        { status: "failed", transferredBytes: 4.5 * MB, speedBps: 0, updatedAt: NOW + 1_000 },
        { transferredBytes: 1 * MB, speedBps: 2 * MB, etaSeconds: 3, updatedAt: NOW + 2_000 },
      ],
      ["Đang truyền", "977 KB / 5.4 MB (18%)", "1.91 MB/s • 3s"],
    ],
  ] as const)("%s", (_name, reports, [wantChip, wantSize, wantSpeed]) => {
    let kept: TransferTask | undefined;
    for (const report of reports) kept = markProgress(kept, { ...held, ...report });
    show(kept as TransferTask);
    expect([chip(), size(), speed()]).toEqual([wantChip, wantSize, wantSpeed]);
  });

  it("counts its stall from the last new byte, through a chunk sent again", () => {
    let kept = markProgress(undefined, { ...held, transferredBytes: 4.5 * MB, speedBps: 0 });
    show(kept);
    act(() => vi.advanceTimersByTime(8_000));
    kept = markProgress(kept, {
      ...held,
      transferredBytes: 3.5 * MB,
      speedBps: 951_000,
      etaSeconds: 3,
      updatedAt: NOW + 8_000,
    });
    show(kept);
    act(() => vi.advanceTimersByTime(3_000));
    expect(speed()).toBe("Chờ Drive nhận dữ liệu • 10 giây");
    expect(size()).toBe("4.3 MB / 5.4 MB (79%)");
  });

  it("renders again only when its words change, on the page's one timer", () => {
    let renders = 0;
    const t = { ...held, transferredBytes: 4.5 * MB, updatedAt: NOW - 65_000 };
    act(() =>
      root.render(
        <Profiler id="row" onRender={() => (renders += 1)}>
          <TransferRow task={t} sharing={false} onAction={() => undefined} />
          <TransferRow task={{ ...t, id: "u" }} sharing={false} onAction={() => undefined} />
        </Profiler>,
      ),
    );
    expect(speed()).toBe("Chờ Drive nhận dữ liệu • 2 phút");
    expect(vi.getTimerCount()).toBe(1);
    const before = renders;
    // Minutes round up: 65 s to 120 s all read "2 phút".
    act(() => vi.advanceTimersByTime(50_000));
    expect(speed()).toBe("Chờ Drive nhận dữ liệu • 2 phút");
    expect(renders).toBe(before);
    // Past two minutes the words change, and the rows render again.
    act(() => vi.advanceTimersByTime(6_000));
    expect(speed()).toBe("Chờ Drive nhận dữ liệu • 3 phút");
    expect(renders).toBeGreaterThan(before);
  });
});
