// Child processes of the benchmark: the Tessavon side and the peers (curl,
// aria2c, small scripts). Each is started, waited for and measured on its
// own: wall time from spawn to exit, and the CPU time and peak resident size
// the kernel reports for it (its waited-for children included).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_split.hpp"

namespace tessavon::bench {

struct ProcessResult {
  int exit_code = -1;    // the exit status, or 128 + signal
  double wall_s = 0;     // spawn to exit
  double cpu_s = 0;      // user + system
  long max_rss_kib = 0;  // ru_maxrss
  std::string out;       // standard output (standard error goes to ours)
};

// Runs `argv` (argv[0] looked up on PATH) with `env` added to this process's
// environment, and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {});
// The same, started on the cores `cores` measures on (a measured child:
// Tessavon's side, a peer, a limit row).
ProcessResult run_measured(const CoreSplit& cores, const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env = {});

// A child started without waiting for it (its standard output is ours).
// The destructor kills and reaps a child still running.
class RunningProcess {
 public:
  RunningProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // Sends `signal` (SIGKILL: as a crash would end it).
  void kill(int signal);
  // Waits for the child; its exit code, or 128 + signal.
  int wait();

 private:
  int pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The report a child printed last: the JSON object from the last "{" of its
// output on, or an empty object when there is none.
nlohmann::json last_json_object(const std::string& out);

// "a b 'c d'": a command line as a shell would show it, for the report.
std::string show_command(const std::vector<std::string>& argv);

}  // namespace tessavon::bench
