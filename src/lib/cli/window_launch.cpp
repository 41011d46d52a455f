/*
 * Finds the window program and puts it in this process's place: exec_window reads this
 * executable's path from /proc/self/exe, window_program tries the folder beside it and then
 * ../libexec/tessavon, taking the first executable file, and execv runs it with the caller's
 * arguments after argv[0].
 */
#include "lib/cli/window_launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/error.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

namespace {
constexpr const char* kWindowName = "tessavon-window";
}

std::optional<std::filesystem::path> window_program(const std::filesystem::path& self) {
  const auto dir = self.parent_path();
  for (const auto& candidate :
       {dir / kWindowName, dir.parent_path() / "libexec" / "tessavon" / kWindowName}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

int exec_window(int argc, char** argv) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto window = ec ? std::nullopt : window_program(self);
  if (!window) {
    std::fprintf(stderr, "tessavon: không tìm thấy chương trình cửa sổ %s\n", kWindowName);
    return kExitError;
  }
  std::vector<char*> args;
  std::string program = window->string();
  args.push_back(program.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  // execv returns only when it failed, and errno still holds the reason.
  std::fprintf(stderr, "tessavon: %s: %s\n", program.c_str(), os_error_text(errno).c_str());
  return kExitError;
}

}  // namespace tessavon::cli
