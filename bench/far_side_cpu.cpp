/*
 * Sums the /proc/stat tick counters of a chosen set of CPUs, reading either given text or the live
 * file; two such readings, taken before and after a run, give the share of time those cores were
 * busy.
 */
#include "far_side_cpu.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessavon::bench {

std::optional<CpuTicks> cpu_ticks(std::string_view proc_stat, const cpu_set_t& cpus) {
  CpuTicks sum;
  // Counted down once per matching line, so if any CPU in the set has no line, the count stays
  // above zero and the reading is empty.
  int wanted = CPU_COUNT(&cpus);
  std::istringstream lines{std::string(proc_stat)};
  for (std::string line; std::getline(lines, line);) {
    // "cpu3 user nice system idle iowait irq softirq steal guest guest_nice";
    // the first line ("cpu ") is the whole machine.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int cpu = -1;
    fields >> cpu;
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &cpus)) continue;
    std::vector<std::uint64_t> v;
    for (std::uint64_t x; fields >> x;) v.push_back(x);
    // A line with fewer than eight counters (no steal field) makes the whole reading empty instead
    // of giving a partial sum.
    if (v.size() < 8) return std::nullopt;
    // Indices 0, 1, 2, 5, 6, 7 are user, nice, system, irq, softirq and steal; idle (3) and iowait
    // (4) count only toward the total.
    const std::uint64_t busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    sum.busy += busy;
    sum.total += busy + v[3] + v[4];
    --wanted;
  }
  if (wanted != 0) return std::nullopt;
  return sum;
}

std::optional<CpuTicks> cpu_ticks_now(const cpu_set_t& cpus) {
  std::ifstream in("/proc/stat");
  std::stringstream text;
  text << in.rdbuf();
  return cpu_ticks(text.str(), cpus);
}

double busy_share(const CpuTicks& before, const CpuTicks& after) {
  const std::uint64_t total = after.total - before.total;
  // Example: busy rising by 300 while total rises by 1200 gives 0.25. If no ticks passed, the
  // result is 0 rather than a division by zero.
  return total ? static_cast<double>(after.busy - before.busy) / static_cast<double>(total) : 0.0;
}

}  // namespace tessavon::bench
