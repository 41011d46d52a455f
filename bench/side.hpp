// The Tessavon side of a benchmark run, in its own process so that its peak
// resident size and CPU time are its own: a temporary data folder and
// database, the real HTTP client pool, token store and Drive client pointed
// at the test server, the transfer engine with the real upload and download
// workers, and the real enqueue commands. It prints one JSON line:
//   {"ok":true,"startup_s":..,"transfer_s":..,"cpu_s":..,"user_s":..,"sys_s":..,
//    "vmhwm_kib":..,"tasks":N,"completed":N,"failed":N,"protocols":["H2",..],
//    "error":".."}
#pragma once

namespace tessavon::bench {

// `tessavon-bench side JOB.json`. The job file:
//   {"base": "http://127.0.0.1:PORT", "token": "...",
//    "downloads": [DownloadItemInput...], "target_dir": "/tmp/...",
//    "uploads": ["/path", ...], "parent": "driveFolderId",
//    "settings": {"downloadStreams": 8, "maxConcurrentDownloads": 6,
//                 "maxConcurrentUploads": 8, "enableHttp3": false,
//                 "verifyDownloadMd5": true},
//    "idle_s": 0, "data_dir": "/tmp/...", "resume": false}
// With "idle_s" > 0 nothing is enqueued: the engine runs idle that long and
// "cpu_s" is the CPU time spent meanwhile. With "data_dir" the data folder
// is that one and stays; with "resume" the paused tasks found there (after a
// killed run) are resumed and waited for, on top of anything enqueued.
int side_main(int argc, char** argv);

}  // namespace tessavon::bench
