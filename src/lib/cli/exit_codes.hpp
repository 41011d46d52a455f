// The command line's exit codes, one meaning each. `--help`, the man page
// and docs/command-line.md all print the table below.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/no_display.hpp"

namespace tessavon::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitError = 1,
  kExitUsage = 2,
  kExitNotFound = 3,
  kExitSignIn = 4,
  kExitTemporary = 5,
  kExitNoEngine = 6,
  kExitTaskFailed = 7,
  kExitTimedOut = 8,
  kExitNoDisplay = kNoDisplayExitCode,
};

struct ExitCodeRow {
  ExitCode code;
  // What it means, as --help says it.
  std::string_view meaning;
};

std::span<const ExitCodeRow> exit_code_table();

// A verb that waits (sign-in, wait, watch) and is ended by a signal exits
// as a shell reports one: 128 + its number.
inline constexpr std::string_view kSignalExitMeaning =
    "dừng bởi tín hiệu N khi đang chờ (130: Ctrl-C, 143: SIGTERM)";

// The table as `tessavon --help` ends with it.
std::string exit_codes_help();

// The exit code of a command's error text: what kind of failure its prefix
// and status name.
int exit_code_of_error(std::string_view error_text);

}  // namespace tessavon::cli
