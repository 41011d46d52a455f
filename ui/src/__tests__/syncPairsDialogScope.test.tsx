// @vitest-environment jsdom
// The sync pairs dialog in a browser signed in with a read-only token: every
// button that would change a pair is disabled and says why, from its
// command's scope; the owner's page keeps them all.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SyncPair } from "../api/types";
import { READ_ONLY_TEXT } from "../ipc/accessScope";
import { SyncPairsDialog } from "../local/SyncPairsDialog";
import type { SyncPairs } from "../local/useSyncPairs";
import { type DomHost, mountDomHost, unmountDomHost } from "./domHost";

const token = vi.hoisted(() => ({ readOnly: false }));

vi.mock("../ipc/accessScope", async (original) => ({
  ...(await original<typeof import("../ipc/accessScope")>()),
  useReadOnlyToken: () => token.readOnly,
}));

vi.mock("../api/commandApi", () => ({
  commandApi: { previewSyncPair: () => new Promise(() => {}) },
}));

let root: Root;
let dom: DomHost;

beforeEach(() => {
  dom = mountDomHost();
  ({ root } = dom);
});

afterEach(async () => {
  await unmountDomHost(dom);
});

const pair: SyncPair = {
  pairId: "p1",
  account: "an@example.com",
  localDir: "/home/an/Ảnh",
  driveParentId: "1folder",
  keepInSync: false,
  paused: false,
  createdAtMs: 1,
  lastRun: null,
  driveFolderPath: "Drive của tôi/Ảnh",
  conflicts: [{ path: "a.jpg", reason: "both", foundAtMs: 2 }],
};

function pairs(): SyncPairs {
  return {
    pairs: [pair],
    names: {},
    busy: new Set<string>(),
    adding: false,
    error: null,
  } as unknown as SyncPairs;
}

function show(readOnly: boolean) {
  token.readOnly = readOnly;
  act(() =>
    root.render(
      <SyncPairsDialog
        pairs={pairs()}
        localDir="/home/an/Ảnh"
        driveFolder={{ id: "1folder", name: "Ảnh" }}
        onClose={() => {}}
      />,
    ),
  );
}

// Every button that calls a command that changes a pair.
const CHANGING = [
  "Thêm và chạy lần đầu",
  "Giữ cả hai",
  "Dùng bản trên Drive",
  "Dùng bản của tôi",
  "Chạy ngay",
  "Tạm dừng",
  "Xóa cặp",
];

function button(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find(
    (b) => b.textContent?.trim() === text,
  );
  if (!found) throw new Error(`no button "${text}"`);
  return found;
}

describe("the sync pairs dialog and the token's scope", () => {
  it.each(CHANGING)("a read-only token sees %s disabled, with the reason", (text) => {
    show(true);
    expect(button(text).disabled).toBe(true);
    expect(button(text).title).toBe(READ_ONLY_TEXT);
  });

  it.each(CHANGING)("the owner's page keeps %s", (text) => {
    show(false);
    expect(button(text).disabled).toBe(false);
    expect(button(text).title).not.toBe(READ_ONLY_TEXT);
  });
});
