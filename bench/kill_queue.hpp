// The crash scenario for a mixed queue: several downloads and uploads of a
// few MiB to a few tens of MiB queued at once, the engine's process killed
// (SIGKILL) at random moments a fixed seed chooses, and started again on the
// same data folder until the queue is done. It reports, per file, the bytes
// the test server sent (downloads) or received (uploads) against the size,
// and where the downloads' extra bytes went, from what the killed process
// left behind: its rows, its partial files and its sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core_split.hpp"

namespace tessavon::bench {

struct KillQueueOptions {
  std::string self;  // the tessavon-bench executable (its "side" runs the engine)
  std::filesystem::path work;
  unsigned downloads = 5;
  unsigned uploads = 5;
  std::uint64_t min_size = 3ULL << 20;  // sizes drawn between these, inclusive
  std::uint64_t max_size = 40ULL << 20;
  unsigned kills = 20;
  double min_gap_s = 0.3;  // a life lasts between these before its kill
  double max_gap_s = 2.0;
  std::uint64_t seed = 1;  // sizes and moments: the same seed, the same run
  // Media bodies go out in pieces of `pace_piece` bytes with `pace_pause`
  // between them (0: as fast as loopback).
  std::size_t pace_piece = 0;
  std::chrono::milliseconds pace_pause{0};
  CoreSplit cores;
};

// One file of the queue.
struct KillQueueFile {
  std::string name;
  bool upload = false;
  std::uint64_t size = 0;
  std::uint64_t moved = 0;  // bytes the server sent (download) or received (upload)
  bool exact = false;       // the final content is the server's / the source's
};

// Where the downloads' bytes beyond their sizes went, summed over the kills.
struct KillQueueLoss {
  // In the partial file beyond what the rows claimed at the kill: written,
  // but not yet counted by a checkpoint.
  std::uint64_t beyond_rows = 0;
  // Asked for again after a restart although the rows had counted them.
  std::uint64_t below_rows = 0;
  // In the kernel's socket buffers at the kill (both ends, all connections
  // of the test server's port, uploads' small answers included).
  std::uint64_t in_sockets = 0;
  // The rest: read by the process but not yet written (its buffers).
  std::uint64_t in_process = 0;
};

struct KillQueueResult {
  std::vector<KillQueueFile> files;
  std::vector<double> lives_s;  // how long each killed life lasted
  unsigned kills = 0;           // kills actually made (the queue may end first)
  KillQueueLoss loss;
  // Files left in the download folder under other names than the queue's:
  // a download placed a second time beside its first copy.
  std::vector<std::string> strays;
  std::string error;
};

KillQueueResult kill_queue(const KillQueueOptions& options);

}  // namespace tessavon::bench
