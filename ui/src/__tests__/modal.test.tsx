// @vitest-environment jsdom
// The one dialog primitive, for a dialog that stays mounted: its content is
// built the first time it opens, not before, and kept from then on.
import { act, useEffect } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Modal } from "../components/Modal";
import { type DomHost, mountDomHost, unmountDomHost } from "./domHost";

let host: HTMLDivElement;
let root: Root;
let dom: DomHost;
let mounts = 0;

beforeEach(() => {
  dom = mountDomHost();
  ({ host, root } = dom);
  mounts = 0;
});

afterEach(async () => {
  await unmountDomHost(dom);
});

function Content() {
  useEffect(() => {
    mounts += 1;
  }, []);
  return (
    <>
      <h2 id="t">Tiêu đề</h2>
      <input id="field" />
    </>
  );
}

function show(open: boolean) {
  act(() =>
    root.render(
      <Modal
        labelledBy="t"
        open={open}
        initialFocus={() => document.getElementById("field")}
        onClose={() => {}}
      >
        <Content />
      </Modal>,
    ),
  );
  return host.querySelector("dialog")!;
}

describe("a dialog that stays mounted", () => {
  it("builds nothing inside while it has never been open", () => {
    const dialog = show(false);
    expect(dialog.hasAttribute("open")).toBe(false);
    expect(dialog.childElementCount).toBe(0);
    expect(mounts).toBe(0);
  });

  it("builds its content when it opens, in time for the focus to land in it", () => {
    show(false);
    const dialog = show(true);
    expect(dialog.hasAttribute("open")).toBe(true);
    expect(dialog.querySelector("h2")?.textContent).toBe("Tiêu đề");
    expect(document.activeElement?.id).toBe("field");
  });

  it("keeps what it built once closed, and opens again on the same content", () => {
    show(true);
    (document.getElementById("field") as HTMLInputElement).value = "gõ dở";
    const closed = show(false);
    expect(closed.hasAttribute("open")).toBe(false);
    expect(closed.querySelector("input")?.value).toBe("gõ dở");
    const reopened = show(true);
    expect(reopened.hasAttribute("open")).toBe(true);
    expect(reopened.querySelector("input")?.value).toBe("gõ dở");
    expect(mounts).toBe(1);
  });
});
