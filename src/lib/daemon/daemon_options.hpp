// The daemon's options, declared once: the command line and the data
// folder's daemon.conf are read with this table and `tessavon daemon --help`
// is written from it, so an option added here is known to all three.
//
// daemon.conf holds what a person configures (the listen address, the
// roots, the proxies, the base path, the TLS files, `paused`), one option a
// line, its name without the leading dashes and its value after a space
// (`listen 127.0.0.1:8080`, `upload-root /srv/x`); `#` starts a comment line, blank lines are
// skipped. An option given on the command line replaces every line of the file with the same name,
// so a systemd unit stays as shipped and the owner's choices live in the file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon {

struct DaemonOption {
  std::string_view name;   // without dashes: "listen"
  std::string_view value;  // what the value is, for the usage ("ADDRESS:PORT"); empty: a flag
  std::string_view help;
  bool repeatable = false;
  // Listed apart, for tests and the demo.
  bool test_only = false;
  // Whether daemon.conf may hold it: not the data folder, which holds the
  // file, nor an address the tokens are sent to, which only the command line
  // (the unit, a person at a shell) may change. A file naming one is refused
  // with its line.
  bool in_file = true;
  // Checks a value where the error can still name its line (nullopt: good).
  std::optional<std::string> (*check)(std::string_view value) = nullptr;
};

// Every option, in the order the usage lists them.
std::span<const DaemonOption> daemon_options();

const DaemonOption* find_daemon_option(std::string_view name);

// One option as given, its name without dashes.
struct DaemonArg {
  std::string name;
  std::string value;  // empty for a flag
  bool operator==(const DaemonArg&) const = default;
};

struct DaemonArgv {
  std::vector<DaemonArg> args;
  bool help = false;  // --help or -h
};

// The options after the program's name. An unknown option, a missing or
// empty value, or a value its option's check refuses is an error.
std::expected<DaemonArgv, std::string> read_daemon_argv(std::span<const std::string> args);

// The file's text; an error is "daemon.conf dòng N: …".
std::expected<std::vector<DaemonArg>, std::string> read_daemon_conf(std::string_view text);

// The file's options under the command line's: a name the command line
// gives drops every file line of that name.
std::vector<DaemonArg> merge_daemon_args(const std::vector<DaemonArg>& from_file,
                                         const std::vector<DaemonArg>& from_command_line);

// Back to argv form after `program`: {"--listen", "127.0.0.1:8080", ...}.
std::vector<std::string> daemon_argv(std::string_view program, const std::vector<DaemonArg>& args);

// The value of the last `name`, or nullopt.
std::optional<std::string> daemon_arg(const std::vector<DaemonArg>& args, std::string_view name);

// `tessavon daemon --help`: every option of the table and the file's form.
std::string daemon_usage(std::string_view program);

inline constexpr std::string_view kDaemonConfName = "daemon.conf";
// "{path}": a daemon.conf that is a folder or anything else but a file.
inline constexpr std::string_view kDaemonConfNotAFileText =
    "{} không phải là một tệp: daemon.conf phải là một tệp văn bản. Hãy xóa hoặc đổi tên nó "
    "(hoặc đặt một tệp vào chỗ nó) rồi khởi động lại.";

}  // namespace tessavon
