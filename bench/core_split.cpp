/*
 * Parses a taskset-style CPU list, formats a set back into one, and changes the calling thread's
 * affinity with pthread calls. from_list records the process's current CPUs as the measured set
 * before anything is moved, so a later move_here_to_server does not change what counts as
 * measured. Placement, used by on_measured, saves the thread's set, moves the thread to the
 * measured set and puts the saved set back when it is destroyed, all only when a split is active.
 */
#include "core_split.hpp"

#include <pthread.h>

#include <charconv>
#include <stdexcept>

namespace tessavon::bench {

namespace {

// Consecutive CPUs collapse into ranges: the set {0,1,2,5} gives "0-2,5".
std::string cpu_list(const cpu_set_t& set) {
  std::string out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!out.empty()) out += ',';
    out += std::to_string(cpu);
    if (last > cpu) out += '-' + std::to_string(last);
    cpu = last;
  }
  return out;
}

bool parse_cpu(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out < CPU_SETSIZE;
}

std::expected<cpu_set_t, std::string> parse_list(std::string_view text) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // An empty text runs no iteration and ends in the empty-list error below.
  for (bool more = !text.empty(); more;) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    more = comma != std::string_view::npos;
    text = more ? text.substr(comma + 1) : std::string_view();
    const auto dash = item.find('-');
    int first = 0;
    int last = 0;
    // Without a dash the same text is parsed as both ends, so "3" is the range 3 to 3; "3-2" fails
    // because last < first, and "3-" fails on the empty second number.
    if (!parse_cpu(item.substr(0, dash), first) ||
        !parse_cpu(dash == std::string_view::npos ? item.substr(0, dash) : item.substr(dash + 1),
                   last) ||
        last < first)
      return std::unexpected("not a CPU list: " + std::string(item));
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
  }
  if (CPU_COUNT(&set) == 0) return std::unexpected(std::string("empty CPU list"));
  return set;
}

void set_thread_cores(const cpu_set_t& set) {
  if (const int rc = pthread_setaffinity_np(pthread_self(), sizeof set, &set); rc != 0)
    throw std::runtime_error("cannot place the thread on CPUs " + cpu_list(set));
}

}  // namespace

CoreSplit::CoreSplit() {
  CPU_ZERO(&measured_);
  CPU_ZERO(&server_);
}

std::expected<CoreSplit, std::string> CoreSplit::from_list(std::string_view server_cpus) {
  CoreSplit split;
  if (sched_getaffinity(0, sizeof split.measured_, &split.measured_) != 0)
    return std::unexpected(std::string("cannot read this process's CPUs"));
  if (server_cpus.empty()) return split;
  auto server = parse_list(server_cpus);
  if (!server) return std::unexpected(server.error());
  split.server_ = *server;
  split.active_ = true;
  return split;
}

void CoreSplit::move_here_to_server() const {
  if (active_) set_thread_cores(server_);
}

std::string CoreSplit::describe() const {
  if (!active_)
    return "the test server's threads on the measured cores (" + cpu_list(measured_) + ")";
  return "the test server's threads on CPU " + cpu_list(server_) + ", the measured processes on " +
         cpu_list(measured_);
}

CoreSplit::Placement::Placement(const CoreSplit& split) {
  if (!split.active_) return;
  // The thread's own set is saved so the destructor can restore it after the measured child has
  // been started.
  if (pthread_getaffinity_np(pthread_self(), sizeof before_, &before_) != 0)
    throw std::runtime_error("cannot read the thread's CPUs");
  set_thread_cores(split.measured_);
  moved_ = true;
}

CoreSplit::Placement::~Placement() {
  if (moved_) pthread_setaffinity_np(pthread_self(), sizeof before_, &before_);
}

}  // namespace tessavon::bench
