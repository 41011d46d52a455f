// A Drive file for the Drive browser's model tests: a plain file of 0 bytes
// whose id is its name unless `over` says otherwise.
import type { DriveFile } from "../api/types";

export const file = (over: Partial<DriveFile> & { name: string }): DriveFile => ({
  id: over.id ?? over.name,
  mimeType: "application/octet-stream",
  size: 0,
  modifiedTime: null,
  md5Checksum: null,
  thumbnailLink: null,
  isFolder: false,
  parents: [],
  ...over,
});
