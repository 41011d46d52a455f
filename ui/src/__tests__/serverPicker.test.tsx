// @vitest-environment jsdom
// The open dialog of the page in a browser: openNativeDialog asks the
// server's picker, which walks the upload roots over list_server_folder and
// answers as the window's dialog does; the listener's refusal is shown.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ServerPickerHost } from "../components/ServerPicker";
import { openNativeDialog } from "../ipc/shell";
import { type DomHost, mountDomHost, unmountDomHost } from "./domHost";

const ROOT = "/srv/share";
const folders: Record<string, { parentPath: string | null; names: [string, boolean][] }> = {
  [ROOT]: {
    parentPath: null,
    names: [
      ["photos", true],
      ["notes.txt", false],
    ],
  },
  [`${ROOT}/photos`]: { parentPath: ROOT, names: [["a.jpg", false]] },
};

function listing(path: string) {
  const folder = folders[path];
  return {
    currentPath: path,
    parentPath: folder.parentPath,
    homePath: ROOT,
    roots: [{ name: "share", path: ROOT, isDir: true, size: 0, modifiedMs: null }],
    entries: folder.names.map(([name, isDir]) => ({
      name,
      path: `${path}/${name}`,
      isDir,
      size: 1,
      modifiedMs: null,
    })),
    nextCursor: null,
  };
}

const asked: unknown[] = [];
function serve(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const body = JSON.parse(String(init?.body)) as {
    id: number;
    method: string;
    params: { path: string | null };
  };
  asked.push(body.params.path);
  const path = body.params.path ?? ROOT;
  const answer = folders[path]
    ? { jsonrpc: "2.0", id: body.id, result: listing(path) }
    : {
        jsonrpc: "2.0",
        id: body.id,
        error: { code: -32003, message: `Thư mục ${path} nằm ngoài` },
      };
  expect(String(input)).toBe("rpc"); // relative to the page
  expect(body.method).toBe("list_server_folder");
  return Promise.resolve(
    new Response(JSON.stringify(answer), { status: folders[path] ? 200 : 403 }),
  );
}

let host: HTMLDivElement;
let root: Root;
let dom: DomHost;

beforeEach(() => {
  asked.length = 0;
  vi.stubGlobal("fetch", vi.fn(serve));
  dom = mountDomHost();
  ({ host, root } = dom);
  act(() => root.render(<ServerPickerHost />));
});

afterEach(async () => {
  await unmountDomHost(dom);
  vi.unstubAllGlobals();
});

async function settle() {
  for (let i = 0; i < 5; i += 1) await act(async () => await Promise.resolve());
}

function button(text: string): HTMLButtonElement {
  const found = Array.from(host.querySelectorAll("button")).find(
    (b) => b.textContent === text || b.getAttribute("aria-label") === text,
  );
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

describe("the server's picker", () => {
  it("picks files in a folder below the first root, several at once", async () => {
    let answer: Promise<unknown> = Promise.resolve();
    await act(async () => {
      answer = openNativeDialog({ multiple: true, title: "Chọn tệp tải lên Google Drive" });
    });
    await settle();
    expect(host.querySelector("h1")?.textContent).toBe("Chọn tệp tải lên Google Drive");
    expect(asked).toEqual([null]);
    expect(button("Lên thư mục trên").disabled).toBe(true);
    // Folders open, only files tick.
    expect(host.querySelector('input[aria-label="Chọn photos"]')).toBeNull();
    act(() => button("photos").click());
    await settle();
    expect(asked).toEqual([null, `${ROOT}/photos`]);
    expect(button("Lên thư mục trên").disabled).toBe(false);
    act(() => (host.querySelector('input[aria-label="Chọn a.jpg"]') as HTMLInputElement).click());
    act(() => button("Chọn").click());
    await expect(answer).resolves.toEqual([`${ROOT}/photos/a.jpg`]);
    expect(host.querySelector("dialog")).toBeNull();
  });

  it("answers the open folder for a single folder, and null when cancelled", async () => {
    let answer: Promise<unknown> = Promise.resolve();
    await act(async () => {
      answer = openNativeDialog({ directory: true, multiple: false });
    });
    await settle();
    act(() => button("Chọn thư mục này").click());
    await expect(answer).resolves.toBe(ROOT);

    await act(async () => {
      answer = openNativeDialog({ directory: true });
    });
    await settle();
    act(() => button("Hủy").click());
    await expect(answer).resolves.toBeNull();
  });

  it("shows the listener's refusal", async () => {
    folders[ROOT].names.push(["gone", true]);
    await act(async () => {
      void openNativeDialog({ directory: true });
    });
    await settle();
    act(() => button("gone").click());
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent).toContain(
      `Thư mục ${ROOT}/gone nằm ngoài`,
    );
    folders[ROOT].names.pop();
  });
});
