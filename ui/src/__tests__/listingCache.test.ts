import { afterEach, describe, expect, it } from "vitest";
import type { DriveFile } from "../api/types";
import {
  driveListingCache,
  fetchDriveListing,
  pendingListings,
  resetDriveListings,
  setDriveLister,
} from "../drive/listingCache";
import { file } from "./driveFileFixture";

describe("the listing cache", () => {
  afterEach(() => resetDriveListings());

  it("shares one pending request per folder, stores the answer and forgets the request", async () => {
    const calls: [string, string | null][] = [];
    let release: (v: DriveFile[]) => void = () => undefined;
    setDriveLister((folderId, q) => {
      calls.push([folderId, q]);
      return new Promise((r) => (release = r));
    });
    const a = fetchDriveListing("an@example.com", "root");
    const b = fetchDriveListing("an@example.com", "root");
    expect(a).toBe(b);
    expect(calls).toEqual([["root", null]]);
    release([file({ name: "x" })]);
    await a;
    expect(driveListingCache.get("an@example.com::root")?.map((f) => f.id)).toEqual(["x"]);
    expect(pendingListings.size).toBe(0);
  });

  it("a forced load starts its own request; the older one no longer unregisters it", async () => {
    const releases: ((v: DriveFile[]) => void)[] = [];
    setDriveLister(() => new Promise((r) => releases.push(r)));
    const first = fetchDriveListing(null, "trash");
    const forced = fetchDriveListing(null, "trash", null, true);
    expect(forced).not.toBe(first);
    releases[0]([]);
    await first;
    expect(pendingListings.get("default::trash")).toBe(forced);
    releases[1]([file({ name: "t" })]);
    await forced;
    expect(pendingListings.size).toBe(0);
    expect(driveListingCache.get("default::trash")?.length).toBe(1);
  });

  it("searches are neither shared nor cached", async () => {
    const calls: [string, string | null][] = [];
    setDriveLister(async (folderId, q) => {
      calls.push([folderId, q]);
      return [file({ name: "hit" })];
    });
    await Promise.all([
      fetchDriveListing(null, "root", "báo"),
      fetchDriveListing(null, "root", "báo"),
    ]);
    expect(calls).toEqual([
      ["root", "báo"],
      ["root", "báo"],
    ]);
    expect(driveListingCache.size).toBe(0);
  });

  it("a folder seen inside a shared drive is listed and searched in that drive alone", async () => {
    const calls: [string, string | null, string | undefined][] = [];
    setDriveLister(async (folderId, q, _id, driveId) => {
      calls.push([folderId, q, driveId]);
      if (folderId === "shared-drives")
        return [file({ name: "Nhóm", isFolder: true, driveId: "Nhóm" })];
      if (folderId === "Nhóm") return [file({ name: "Hồ sơ", isFolder: true, driveId: "Nhóm" })];
      return [file({ name: "Của tôi", isFolder: true })];
    });
    await fetchDriveListing(null, "shared-drives");
    await fetchDriveListing(null, "Nhóm");
    await fetchDriveListing(null, "Hồ sơ", "báo");
    await fetchDriveListing(null, "root");
    await fetchDriveListing(null, "Của tôi");
    expect(calls).toEqual([
      ["shared-drives", null, undefined],
      ["Nhóm", null, "Nhóm"],
      ["Hồ sơ", "báo", "Nhóm"],
      ["root", null, undefined],
      ["Của tôi", null, undefined],
    ]);
  });

  it("a failed listing is not cached and is unregistered", async () => {
    setDriveLister(() => Promise.reject("Lỗi Google Drive API (500): x"));
    await expect(fetchDriveListing(null, "root")).rejects.toBe("Lỗi Google Drive API (500): x");
    expect(pendingListings.size).toBe(0);
    expect(driveListingCache.size).toBe(0);
  });
});
