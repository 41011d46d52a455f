// The files the interface's benchmarks queue for upload.
import fs from "node:fs";
import path from "node:path";

/**
 * Files "tải N.bin" for N from `from` up to (not including) `to` in `dir`,
 * 6 MiB each but sparse: resumable uploads without the disk behind them.
 * Answers their paths.
 */
export function sparseUploadFiles(dir, from, to) {
  const paths = [];
  for (let n = from; n < to; n += 1) {
    const file = path.join(dir, `tải ${n}.bin`);
    fs.closeSync(fs.openSync(file, "w"));
    fs.truncateSync(file, 6 * 1024 * 1024);
    paths.push(file);
  }
  return paths;
}
