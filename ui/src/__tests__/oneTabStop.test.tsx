// @vitest-environment jsdom
// A list is one Tab stop: the controls of rows that come in later (a scroll
// of a long list, a row that grows a button) leave the Tab order too.
import { act, useRef } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useControlsOutOfTabOrder } from "../lib/useOneTabStop";
import { type DomHost, mountDomHost, unmountDomHost } from "./domHost";

function List({ rows, withLink }: { rows: string[]; withLink?: string }) {
  const ref = useRef<HTMLUListElement>(null);
  useControlsOutOfTabOrder(ref);
  return (
    <ul ref={ref}>
      {rows.map((name) => (
        <li key={name}>
          <button type="button">{name}</button>
          {withLink === name && <a href="#x">mở</a>}
        </li>
      ))}
    </ul>
  );
}

let dom: DomHost;
beforeEach(() => {
  dom = mountDomHost();
});
afterEach(() => unmountDomHost(dom));

const tabIndexes = () =>
  Array.from(dom.host.querySelectorAll<HTMLElement>("button, a")).map((el) => el.tabIndex);

describe("useControlsOutOfTabOrder", () => {
  it("takes the first rows, rows added later and controls added into a row out of the Tab order", async () => {
    await act(async () => dom.root.render(<List rows={["a", "b"]} />));
    expect(tabIndexes()).toEqual([-1, -1]);
    await act(async () => dom.root.render(<List rows={["a", "b", "c", "d"]} />));
    expect(tabIndexes()).toEqual([-1, -1, -1, -1]);
    await act(async () => dom.root.render(<List rows={["a", "b", "c", "d"]} withLink="b" />));
    expect(tabIndexes()).toEqual([-1, -1, -1, -1, -1]);
  });
});
