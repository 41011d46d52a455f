// A transfer task for the queue's tests: an upload of 100 bytes,
// queued, with a new id and name each time; `over` sets the rest.
import type { TransferTask } from "../api/types";

let seq = 0;
export function task(over: Partial<TransferTask> = {}): TransferTask {
  seq += 1;
  return {
    id: `t${seq}`,
    direction: "upload",
    status: "queued",
    fileName: `file${seq}.bin`,
    localPath: `/home/u/file${seq}.bin`,
    driveFileId: null,
    driveParentId: "root",
    mimeType: null,
    md5Checksum: null,
    totalBytes: 100,
    transferredBytes: 0,
    speedBps: 0,
    etaSeconds: null,
    protocol: "H1.1",
    activeStreams: 1,
    chunkSizeBytes: 0,
    resumableUri: null,
    errorMessage: null,
    createdAt: 0,
    updatedAt: 0,
    segments: [],
    waitReason: null,
    retryAtMs: null,
    account: "",
    ...over,
  };
}
