/*
 * Runs two systemctl --user calls: one checks whether the engine's unit is enabled, the other
 * starts it. Both go through one spawner, which runs systemctl from PATH with stdin, stdout and
 * stderr on /dev/null, so its own messages never mix into this program's output, and which answers
 * the exit code.
 */
#include "lib/cli/systemd_unit.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"

extern char** environ;

namespace tessavon::cli {

namespace {

// Runs systemctl from PATH with `args`, its output discarded; answers its
// exit code, or the reason it could not run.
std::expected<int, std::string> systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "systemctl");
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must outlive the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  int status = 0;
  // waitpid is retried after EINTR, so a signal does not lose the child's status.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  // A child ended by a signal has no exit code, so this is reported as an error.
  if (!WIFEXITED(status))
    return std::unexpected(std::string("systemctl không kết thúc bình thường"));
  return WEXITSTATUS(status);
}

}  // namespace

bool user_unit_enabled() {
  // With --quiet the answer is only the exit code; 0 means enabled. Any failure to run systemctl
  // counts as not enabled.
  auto code = systemctl({"--user", "is-enabled", "--quiet", std::string(kUserUnitName)});
  return code && *code == 0;
}

std::expected<void, std::string> start_user_unit() {
  auto code = systemctl({"--user", "start", std::string(kUserUnitName)});
  if (!code) return std::unexpected(code.error());
  if (*code != 0)
    return std::unexpected(
        fmt::format("systemctl --user start {} thoát với mã {}; xem journalctl --user -u {}",
                    kUserUnitName, *code, kUserUnitName));
  return {};
}

}  // namespace tessavon::cli
