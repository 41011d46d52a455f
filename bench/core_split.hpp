// Which cores a benchmark's work runs on. The test server stands in for
// Google, whose CPU is not the user's: with BENCH_SERVER_CPUS set, the
// benchmark's own threads (the driver, the test server and its connection
// threads, the relays, Caddy) move to those cores, and every child it
// measures (Tessavon's side, aria2c, curl, the limit rows) is started on the
// cores the benchmark itself was given (taskset).
#pragma once

#include <sched.h>

#include <expected>
#include <string>
#include <string_view>

namespace tessavon::bench {

class CoreSplit {
 public:
  // No split: everything shares the cores the benchmark was given.
  CoreSplit();
  // `server_cpus` is a CPU list as taskset takes it ("3", "3,4", "2-3");
  // empty means no split. Reads the cores given now, as the measured ones.
  static std::expected<CoreSplit, std::string> from_list(std::string_view server_cpus);

  bool active() const { return active_; }
  // Moves the calling thread, and so every thread and child it starts
  // later, to the server's cores. Nothing without a split.
  void move_here_to_server() const;
  // Runs `start` with the calling thread on the measured cores, so a child
  // it starts inherits them; the thread's own cores come back afterwards.
  template <class F>
  decltype(auto) on_measured(F&& start) const {
    Placement placement(*this);
    return start();
  }
  // "server on 3, measured on 6,7" or "server on the measured cores (6,7)".
  std::string describe() const;

 private:
  class Placement {
   public:
    explicit Placement(const CoreSplit& split);
    ~Placement();
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

   private:
    bool moved_ = false;
    cpu_set_t before_{};
  };

  bool active_ = false;
  cpu_set_t measured_{};
  cpu_set_t server_{};
};

}  // namespace tessavon::bench
