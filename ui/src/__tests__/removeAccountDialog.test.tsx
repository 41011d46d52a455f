// @vitest-environment jsdom
// The question asked before an account with tasks in the queue is removed:
// keeping the account changes nothing; agreeing cancels its tasks.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RemoveAccountDialog } from "../shell/RemoveAccountDialog";
import { type DomHost, mountDomHost, unmountDomHost } from "./domHost";

let host: HTMLDivElement;
let root: Root;
let dom: DomHost;

beforeEach(() => {
  dom = mountDomHost();
  ({ host, root } = dom);
});

afterEach(async () => {
  await unmountDomHost(dom);
});

function show(busy = false) {
  const onConfirm = vi.fn();
  const onClose = vi.fn();
  act(() =>
    root.render(
      <RemoveAccountDialog
        email="an@example.com"
        count={2}
        busy={busy}
        onConfirm={onConfirm}
        onClose={onClose}
      />,
    ),
  );
  const button = (name: RegExp) =>
    [...host.querySelectorAll("button")].find((b) => name.test(b.textContent ?? ""));
  return { onConfirm, onClose, button };
}

describe("removing an account with tasks", () => {
  it("asks, naming the account and how many tasks go", () => {
    show();
    const dialog = host.querySelector("dialog");
    expect(dialog?.hasAttribute("open")).toBe(true);
    expect(dialog?.querySelector("h1")?.textContent).toBe("Gỡ tài khoản an@example.com?");
    expect(dialog?.textContent).toContain("còn 2 tác vụ chưa xong");
  });

  it("keeping the account only closes; agreeing cancels the tasks", () => {
    const { onConfirm, onClose, button } = show();
    act(() => button(/^Giữ tài khoản$/)?.click());
    expect(onClose).toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
    act(() => button(/^Hủy 2 tác vụ và gỡ tài khoản$/)?.click());
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("offers nothing while an account action runs", () => {
    const { button } = show(true);
    expect(button(/^Giữ tài khoản$/)?.disabled).toBe(true);
    expect(button(/^Hủy 2 tác vụ/)?.disabled).toBe(true);
  });
});
