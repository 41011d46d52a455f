// A child process for tests of the built executables: its standard input is
// a pipe, its standard output a pipe or a terminal (for colour checks), its
// error output a file. The child is killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon::testing {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // Changes to the test's own environment; nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  bool stdout_terminal = false;
};

class Subprocess {
 public:
  // Starts the child; check started() (a failure has been reported to the test).
  explicit Subprocess(SpawnOptions options);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void write_stdin(std::string_view text);
  void close_stdin();

  // The next line of the standard output without its "\n"; nullopt at the
  // end of the output or when none came within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Everything the standard output still gives until it ends.
  std::string read_to_end(std::chrono::milliseconds timeout);
  // The error output written so far.
  std::string stderr_text() const;

  // The exit code once the child has ended (128 + signal when killed), or
  // nullopt when it still runs after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();
  void signal(int sig);

 private:
  bool fill(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::filesystem::path stderr_path_;
  std::string buffer_;
  bool stdout_ended_ = false;
  std::optional<int> exit_code_;
};

}  // namespace tessavon::testing
