#include "lib/cli/program_launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/no_display.hpp"

namespace tessavon::cli {

namespace {

// `missing` is the text that says the program is not there, with %s for
// its name.
int exec_helper(std::string_view name, const char* missing, int argc, char** argv) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto found = ec ? std::nullopt : helper_program(self, name);
  if (!found) {
    std::fprintf(stderr, missing, std::string(name).c_str());
    return kExitError;
  }
  std::vector<char*> args;
  std::string program = found->string();
  args.push_back(program.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::fprintf(stderr, "tessavon: %s: %s\n", program.c_str(), os_error_text(errno).c_str());
  return kExitError;
}

}  // namespace

std::optional<std::filesystem::path> helper_program(const std::filesystem::path& self,
                                                    std::string_view name) {
  const auto dir = self.parent_path();
  for (const auto& candidate : {dir / name, dir.parent_path() / "libexec" / "tessavon" / name}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

int exec_window(int argc, char** argv) {
  // The window's toolkit would stop with words of its own and a code no
  // page documents; a server without a display is told what it can run.
  if (named_display() == nullptr) {
    std::fputs(no_display_text(nullptr).c_str(), stderr);
    return kExitNoDisplay;
  }
  return exec_helper(kWindowProgram, "tessavon: không tìm thấy chương trình cửa sổ %s\n", argc,
                     argv);
}

int exec_engine_cli(int argc, char** argv) {
  return exec_helper(kEngineCliProgram, "tessavon: không tìm thấy chương trình %s\n", argc, argv);
}

}  // namespace tessavon::cli
