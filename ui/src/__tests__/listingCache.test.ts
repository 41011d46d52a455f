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

  it("a failed listing is not cached and is unregistered", async () => {
    setDriveLister(() => Promise.reject("Lỗi Google Drive API (500): x"));
    await expect(fetchDriveListing(null, "root")).rejects.toBe("Lỗi Google Drive API (500): x");
    expect(pendingListings.size).toBe(0);
    expect(driveListingCache.size).toBe(0);
  });
});
