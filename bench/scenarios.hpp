// The benchmark's scenarios, named once: tessavon-bench runs those that
// BENCH_SCENARIOS names (by default those marked so), in this order, and
// refuses a name that is not here; tessavon-doc-lists prints this table into
// docs/benchmarks.md. Header only, so the printer reads it without linking
// the benchmark.
#pragma once

#include <array>
#include <string_view>

namespace tessavon::bench {

struct Scenario {
  std::string_view name;  // its word in BENCH_SCENARIOS
  bool by_default;        // run when BENCH_SCENARIOS is not set
  bool uploads;           // needs the test server's upload routes (skipped without them)
  std::string_view measures;
};

inline constexpr std::array kScenarios{
    Scenario{"download", true, false,
             "one big file (`BENCH_SIZE_MIB`) with 8 streams and its SHA-256 check, against "
             "`aria2c -x8 -s8` and curl"},
    Scenario{"upload", true, true,
             "one big file through the resumable protocol into a streaming sink that keeps "
             "nothing, against curl driving the same protocol"},
    Scenario{"upload-stored", true, true,
             "the same upload into the test Drive, which stores the file and hashes it at "
             "the end"},
    Scenario{
        "small", true, true,
        "many small files (`BENCH_SMALL_COUNT` of `BENCH_SMALL_KIB`) up and down, against curl "
        "started once per file"},
    Scenario{"mixed", true, true,
             "16 transfers at once (8 downloads and 8 uploads) in one engine: speed and "
             "peak memory"},
    Scenario{"idle", true, false, "the engine started with nothing queued: its CPU time"},
    Scenario{"kill", true, false,
             "a download (`BENCH_KILL_MIB`) whose process is killed with SIGKILL `BENCH_KILLS` "
             "times and started again on the same data folder: the bytes fetched in all; then "
             "kill-queue"},
    Scenario{"kill-queue", false, true,
             "downloads and uploads queued at once, the process killed `BENCH_QUEUE_KILLS` times "
             "and started again until the queue is done: what a crash costs each file (also "
             "run by kill)"},
    Scenario{"longlink", true, false,
             "a download over a 40 ms round trip through `bench/delay_relay.cpp` (HTTP/1.1, "
             "HTTP/2) and `bench/datagram_relay.cpp` (HTTP/3), against aria2c"},
    Scenario{"protocols", true, true,
             "a download and an upload per protocol through Caddy (TLS): HTTP/1.1, HTTP/2, "
             "HTTP/3"},
    Scenario{"callgrind", true, true,
             "a small download, upload and 20 small downloads under valgrind's callgrind: "
             "instructions executed and the top functions"},
};

}  // namespace tessavon::bench
