// The command layer's doubles the Drive browser's tests script; a module of
// their own, so the harness's module mocks can import them.
import { vi } from "vitest";
import type { DeleteResult, DriveChangeList, DriveFile, ShareLinksResult } from "../api/types";

export const mocks = {
  listDriveFiles:
    vi.fn<(folderId: string, q: string | null, listingId?: string) => Promise<DriveFile[]>>(),
  deleteDriveFiles: vi.fn<(ids: string[], permanent: boolean) => Promise<DeleteResult>>(),
  createDriveShareLinks: vi.fn<(ids: string[], role: string) => Promise<ShareLinksResult>>(),
  renameDriveFile: vi.fn<(id: string, name: string) => Promise<DriveFile>>(),
  handlers: new Map<string, (payload: unknown) => void>(),
  openNativeDialog: vi.fn<(options: unknown) => Promise<string | string[] | null>>(),
  enqueueDownloads: vi.fn(),
  listDriveChanges: vi.fn<(sinceToken: string | null) => Promise<DriveChangeList>>(),
};
