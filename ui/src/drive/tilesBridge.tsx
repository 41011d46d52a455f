// Stand-in until the tile components land: a tile box with the kind's badge.
import type { DriveFile } from "../api/types";

const LIMIT = 15_728_640;

export function isDrivePreviewable(file: Pick<DriveFile, "isFolder" | "mimeType" | "size" | "thumbnailLink">): boolean {
  if (file.isFolder || !file.mimeType.startsWith("image/")) return false;
  return file.size <= LIMIT || !!file.thumbnailLink;
}

export function DriveTilePreview({ file }: { file: DriveFile }) {
  return (
    <div className="drive-card-preview">
      <span className="drive-card-badge">{file.isFolder ? "Thư mục" : "FILE"}</span>
    </div>
  );
}
