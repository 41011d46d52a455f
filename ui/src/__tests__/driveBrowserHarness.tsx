// The Drive browser mounted with a scripted command layer, for the tests of
// its listings and of its batch answers: the mocks, the fixtures, and the
// helpers that drive the page the way a person does.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import type { DriveFile } from "../api/types";

vi.mock("../api/commandApi", async () => {
  const { mocks } = await import("./driveBrowserMocks");
  return {
    commandApi: {
      listDriveFiles: mocks.listDriveFiles,
      deleteDriveFiles: mocks.deleteDriveFiles,
      createDriveShareLinks: mocks.createDriveShareLinks,
      renameDriveFile: mocks.renameDriveFile,
      enqueueDownloads: mocks.enqueueDownloads,
      listDriveChanges: mocks.listDriveChanges,
      getDriveThumbnail: () => new Promise(() => undefined),
      getDriveImagePreview: () => new Promise(() => undefined),
    },
  };
});
vi.mock("../ipc/bridge", async (original) => {
  const { mocks } = await import("./driveBrowserMocks");
  return {
    ...(await original<typeof import("../ipc/bridge")>()),
    listen: (event: string, handler: (payload: unknown) => void) => {
      mocks.handlers.set(event, handler);
      return () => mocks.handlers.delete(event);
    },
  };
});
vi.mock("../ipc/shell", async () => {
  const { mocks } = await import("./driveBrowserMocks");
  return {
    openNativeDialog: mocks.openNativeDialog,
    openUrl: vi.fn(async () => undefined),
    DRIVE_SHARED_WITH_ME_URL: "https://drive.google.com/drive/shared-with-me",
  };
});

import { DriveBrowser, type DriveBrowserProps } from "../drive/DriveBrowser";
import { resetDriveListings } from "../drive/listingCache";
import { updateShareHistory } from "../share/shareModel";
import { mocks } from "./driveBrowserMocks";
import { giveFileListsRoom } from "./listRoom";
import { file as fixtureFile } from "./driveFileFixture";
import { mountDomHost, unmountDomHost } from "./domHost";

giveFileListsRoom();

export const file = (id: string, name: string, over: Partial<DriveFile> = {}): DriveFile =>
  fixtureFile({ mimeType: "text/plain", size: 3, ...over, id, name });
export const folder = (id: string, name: string, over: Partial<DriveFile> = {}) =>
  file(id, name, { isFolder: true, mimeType: "application/vnd.google-apps.folder", ...over });

export const ROOT = [folder("fa", "Alpha"), folder("fb", "Beta"), file("n1", "ghi chú.txt")];
export const ALPHA = [file("a1", "trong Alpha.txt")];

export { deferred } from "./deferred";
export let container: HTMLDivElement;
let root: Root;

export async function mount(over: Partial<DriveBrowserProps> = {}) {
  const props: DriveBrowserProps = {
    mode: "shared",
    authenticated: true,
    accountEmail: "an@example.com",
    authBusy: false,
    isActive: true,
    onRequireAuth: vi.fn(),
    onTransfersEnqueued: vi.fn(),
    ...over,
  };
  await act(async () => root.render(<DriveBrowser {...props} />));
  return props;
}

export const settle = () =>
  act(async () => {
    for (let i = 0; i < 8; i += 1) await Promise.resolve();
  });
export const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
export const rowNames = () =>
  Array.from(container.querySelectorAll(".drive-table tbody td.col-name")).map((td) =>
    td.textContent?.trim(),
  );
export const button = (label: string) =>
  Array.from(container.querySelectorAll("button")).find(
    (b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label,
  ) as HTMLButtonElement;
export const click = (el: Element) =>
  act(async () => el.dispatchEvent(new MouseEvent("click", { bubbles: true })));
export const checkbox = (label: string) =>
  container.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  localStorage.clear();
  resetDriveListings();
  updateShareHistory(() => []);
  mocks.listDriveFiles.mockReset();
  mocks.deleteDriveFiles.mockReset();
  mocks.createDriveShareLinks.mockReset();
  mocks.renameDriveFile.mockReset();
  mocks.enqueueDownloads.mockReset();
  mocks.listDriveChanges.mockReset();
  mocks.listDriveChanges.mockRejectedValue(new Error("no change feed here"));
  mocks.openNativeDialog.mockReset();
  mocks.handlers.clear();
  ({ host: container, root } = mountDomHost());
});

afterEach(async () => {
  await unmountDomHost({ host: container, root });
  vi.useRealTimers();
});
