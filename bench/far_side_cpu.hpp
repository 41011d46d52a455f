// How busy the far side's cores were over one run. With BENCH_SERVER_CPUS,
// the relays, the test server and Caddy share those cores; when they are
// full, a row measures the far side (Caddy's QUIC, the relays' copies)
// rather than the client, and the report says so.
#pragma once

#include <sched.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessavon::bench {

struct CpuTicks {
  std::uint64_t busy = 0;   // user, nice, system, irq, softirq, steal
  std::uint64_t total = 0;  // the same plus idle and iowait
};

// The ticks of the CPUs in `cpus`, summed, from the text of /proc/stat;
// nothing when one of them has no line.
std::optional<CpuTicks> cpu_ticks(std::string_view proc_stat, const cpu_set_t& cpus);

// The same from the running system's /proc/stat.
std::optional<CpuTicks> cpu_ticks_now(const cpu_set_t& cpus);

// The share of `cpus`' time that was busy between two readings (0 to 1).
double busy_share(const CpuTicks& before, const CpuTicks& after);

}  // namespace tessavon::bench
