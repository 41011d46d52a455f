/*
 * Starts child processes with `posix_spawnp`. `run_process` captures the child's standard output
 * through a pipe, reaps it with `wait4` for its resource usage, and times it from spawn to exit.
 * `RunningProcess` starts a child without a pipe or waiting, so the caller can signal it and reap
 * it later. The destructor reaps any child not yet reaped. The child's environment is this
 * process's environment with the given variables replacing entries of the same name.
 */
#include "process.hpp"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

extern char** environ;

namespace tessavon::bench {

namespace {

// `environ` with `env` laid over it.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env) {
  // An entry of `environ` is dropped when `env` names the same variable, so PATH=/bin with env
  // {PATH: /x} leaves only PATH=/x.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos && env.contains(entry.substr(0, eq))) continue;
    env_text.push_back(entry);
  }
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  return env_text;
}

// The pointers point into `texts`, so `texts` must outlive the spawn and not be resized before it.
// A null pointer ends the list, as `posix_spawnp` needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env) {
  std::vector<std::string> env_text = environment_with(env);
  std::vector<std::string> args = argv;
  auto envp = pointers(env_text);
  auto argp = pointers(args);
  pid_t pid = -1;
  // No file actions are passed, so the child shares this process's standard output and error.
  // `posix_spawnp` returns its error number rather than setting errno.
  const int spawned = posix_spawnp(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data());
  if (spawned != 0)
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(spawned));
  pid_ = pid;
}

RunningProcess::~RunningProcess() {
  // A child that was already reaped is not signalled, since its pid may belong to another process
  // by now.
  if (reaped_) return;
  kill(SIGKILL);
  wait();
}

void RunningProcess::kill(int signal) {
  if (!reaped_) ::kill(pid_, signal);
}

int RunningProcess::wait() {
  while (!reaped_) {
    // An interrupted `waitpid` is retried. Any other failure ends the loop with status 0, which
    // reads as exit code 0.
    if (waitpid(pid_, &status_, 0) >= 0) {
      reaped_ = true;
    } else if (errno != EINTR) {
      reaped_ = true;
      status_ = 0;
    }
  }
  // A signal death maps to 128 + signal, for example 137 for SIGKILL, as a shell reports it.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos && env.contains(entry.substr(0, eq))) continue;
    env_text.push_back(entry);
  }
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the child. The copy that `dup2` makes onto
  // STDOUT_FILENO does not carry the flag, so only that copy survives the exec.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);

  ProcessResult result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // This process must close its write end, or `read` would never see end-of-file once the child
  // closes its own.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(spawned));
  }
  char buffer[4096];
  // Reads until end-of-file. An interrupted read is retried, and any other error stops reading.
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  // `wait4` reaps the child and fills `usage` for it alone. The wall time is taken only after the
  // reap.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Seconds and microseconds are summed separately. For example, 1 s 600000 µs user plus 0 s
  // 500000 µs system gives 2.1 s.
  result.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // On Linux `ru_maxrss` is already in KiB.
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

ProcessResult run_measured(const CoreSplit& cores, const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env) {
  return cores.on_measured([&] { return run_process(argv, env); });
}

std::string show_command(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    // An argument is quoted when it is empty or holds a space, quote or shell operator. For
    // example, {"a", "c d"} shows as a 'c d'.
    const bool plain = !a.empty() && a.find_first_of(" '\"$\\*?;&|<>()") == std::string::npos;
    out += plain ? a : "'" + a + "'";
  }
  return out;
}

nlohmann::json last_json_object(const std::string& out) {
  const auto at = out.rfind('{');
  if (at == std::string::npos) return nlohmann::json::object();
  // Parsing with exceptions off yields a discarded value for anything that is not a whole JSON
  // text, including text after the object. Such a value is not an object, so the result is an
  // empty object.
  nlohmann::json j = nlohmann::json::parse(out.substr(at), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace tessavon::bench
