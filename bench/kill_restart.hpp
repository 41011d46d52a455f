// The crash scenario: one download whose process is killed (SIGKILL, as a
// crash ends it) and started again on the same data folder, over and over,
// and how many bytes the test server had to send in all; beside it the same
// download uninterrupted, for the time the checkpoints cost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core_split.hpp"

namespace tessavon::bench {

struct KillRestartOptions {
  std::string self;  // the tessavon-bench executable (its "side" runs the engine)
  std::filesystem::path work;
  std::uint64_t size = 0;
  unsigned kills = 10;
  unsigned runs = 1;  // uninterrupted runs of each kind (with and without checkpoints)
  unsigned streams = 8;
  CoreSplit cores;  // the side and sha256sum on the measured cores
  // Put before the side of each uninterrupted run (BENCH_SIDE_WRAPPER), to
  // profile both kinds; the killed lives run bare, a wrapper would take the kill.
  std::vector<std::string> wrapper;
};

struct KillRestartResult {
  std::vector<double> uninterrupted_s;        // enqueue to completion, per run
  std::vector<double> without_checkpoints_s;  // the same, rows saved only at a body's end
  double life_s = 0;                          // how long each killed process lived
  unsigned kills = 0;                         // kills actually made
  std::uint64_t fetched = 0;                  // bytes the server sent over every life
  bool byte_exact = false;                    // the final file's SHA-256 is the server's
  std::string error;
};

KillRestartResult kill_restart(const KillRestartOptions& options);

}  // namespace tessavon::bench
