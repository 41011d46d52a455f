/*
 * Spawns a child with fork and execve and wires its input, output and error output, then lets a
 * test write input, read output and collect the exit status. Reads share buffer_ and
 * stdout_ended_, so read_line and read_to_end can be mixed, and fill is the only place that reads
 * the descriptor. wait caches the exit code, and running, signal and the destructor consult that
 * cache before touching the pid.
 */
#include "support/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace tessavon::testing {

namespace {

// Copies the parent's variables into a sorted map, dropping entries without '=', then applies the
// changes. For example, {"LANG": "C", "HOME": nullopt} yields the parent's variables with LANG=C
// and without HOME, in name order.
std::vector<std::string> child_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into texts and end with the null execve needs, so texts must stay alive and
// unresized until execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Subprocess::Subprocess(SpawnOptions options) {
  char stderr_template[] = "/tmp/tessavon-child-stderr.XXXXXX";
  // mkstemp rewrites the XXXXXX in place and opens the file, so the buffer then holds the real
  // path that stderr_text reads and the destructor removes.
  const int err_fd = ::mkstemp(stderr_template);
  if (err_fd < 0) {
    ADD_FAILURE() << "cannot make the error output file";
    return;
  }
  stderr_path_ = stderr_template;

  int in_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    ::close(err_fd);
    return;
  }
  int out_read = -1, out_write = -1;
  if (options.stdout_terminal) {
    if (::openpty(&out_read, &out_write, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    ::fcntl(out_read, F_SETFD, FD_CLOEXEC);
    ::fcntl(out_write, F_SETFD, FD_CLOEXEC);
  } else {
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    out_read = out_pipe[0];
    out_write = out_pipe[1];
  }

  // Everything the child needs is made before fork: between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> envp = child_environment(options.env);
  auto argv_ptrs = pointers(argv);
  auto envp_ptrs = pointers(envp);

  const pid_t pid = ::fork();
  // dup2 gives descriptors 0, 1 and 2 copies without close-on-exec, so they survive execve while
  // the O_CLOEXEC originals close; exit code 127 means execve failed.
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_write, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execve(argv_ptrs[0], argv_ptrs.data(), envp_ptrs.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_write);
  ::close(err_fd);
  // The child's ends were closed above in both outcomes, so once the child's copies close, a read
  // on out_read reports end of output.
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    ::close(in_pipe[1]);
    ::close(out_read);
    return;
  }
  pid_ = pid;
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_read;
}

Subprocess::~Subprocess() {
  // Only a child whose exit code was never collected is killed; one already reaped by wait is left
  // alone, since its pid may belong to another process by then.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  if (!stderr_path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(stderr_path_, ignored);
  }
}

void Subprocess::write_stdin(std::string_view text) {
  // A child that ended early must fail the test, not kill it with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // Loops because write may accept only part of the text, as on a full pipe; EINTR retries the
  // same bytes.
  while (!text.empty() && stdin_fd_ >= 0) {
    const ssize_t n = ::write(stdin_fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "writing to the child failed";
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Subprocess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

// Waits up to timeout, then appends one read of at most 4096 bytes to buffer_. It returns false on
// timeout, on a poll error, or after the output ended, which stays set.
bool Subprocess::fill(std::chrono::milliseconds timeout) {
  if (stdout_ended_ || stdout_fd_ < 0) return false;
  pollfd p{stdout_fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
  if (n <= 0) {
    // End of a pipe, or EIO from a terminal whose child side has closed.
    if (n < 0 && errno == EINTR) return true;
    stdout_ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> Subprocess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Buffered lines are served before any reading, so lines remain available after the output
    // ended; a trailing '\r' from a terminal is removed.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A last line without '\n' is not returned here; it stays in buffer_ for read_to_end.
    if (left.count() <= 0 || stdout_ended_) return std::nullopt;
    fill(left);
  }
}

std::string Subprocess::read_to_end(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!stdout_ended_ && std::chrono::steady_clock::now() < deadline) {
    fill(std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now()));
  }
  std::string out = std::move(buffer_);
  buffer_.clear();
  return out;
}

std::string Subprocess::stderr_text() const {
  std::ifstream in(stderr_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds timeout) {
  // The pid can be reaped only once, so later calls return the cached code without waiting.
  if (exit_code_ || pid_ <= 0) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // For example, a child killed by SIGKILL reports 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Subprocess::running() {
  return pid_ > 0 && !wait(std::chrono::milliseconds(0));
}

void Subprocess::signal(int sig) {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, sig);
}

}  // namespace tessavon::testing
