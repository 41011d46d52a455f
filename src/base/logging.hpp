// The one process-wide logger: "time level target: message" lines on the
// standard output, no log file. Events carry a target under `tessavon_lib`
// (for example "tessavon_lib::drive_api") and a level; the filter comes from
// TESSAVON_LOG when it is set and every piece of it parses, else
// "tessavon_lib=info". Colours are off when NO_COLOR is set and not empty.
//
//   log_warn("tessavon_lib::drive_api", "HTTP/3 failed, using HTTP/2: {}", why);
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <spdlog/common.h>

namespace spdlog {
class logger;
}

namespace tessavon {

inline constexpr const char* kLogFilterVar = "TESSAVON_LOG";
inline constexpr std::string_view kDefaultLogFilter = "tessavon_lib=info";

// Most severe first; a filter's level lets through that level and the more
// severe ones.
enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Comma-separated directives: "target=level", a bare "level" (every target)
// or a bare "target" (every level of it). Levels are trace, debug, info,
// warn, error and off, in any letter case. The directive with the longest
// target that prefixes an event's target decides; an event that no
// directive covers is dropped.
class LogFilter {
 public:
  // nullopt when any non-empty piece fails to parse; an empty text gives a
  // filter without directives, which drops everything.
  static std::optional<LogFilter> parse(std::string_view text);
  static LogFilter default_filter();

  bool enabled(std::string_view target, LogLevel level) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    int max_level = 0;   // 0: off
  };
  std::vector<Directive> directives_;
};

struct LogSettings {
  LogFilter filter = LogFilter::default_filter();
  bool colour = true;
};

// The settings from the two variables' values (nullopt: unset). A filter
// value that is not valid UTF-8 or does not parse gives the default; no
// message reports that.
LogSettings log_settings_from(const std::optional<std::string>& filter_var,
                              const std::optional<std::string>& no_color_var);

// `text` fit for one log line: a line feed becomes a backslash and an "n",
// every other control byte (C0, so also a lone carriage return, and DEL)
// becomes a backslash, "x" and two hex digits. Text from outside (Drive names, paths, addresses)
// can then never start a line of its own or move the terminal's cursor.
std::string escape_log_text(std::string_view text);

// A console sink on `out`. With `colour`, the level is coloured, and when
// `only_on_terminal` also only when `out` is a terminal.
spdlog::sink_ptr make_console_sink(FILE* out, bool colour, bool only_on_terminal = true);

class Logger {
 public:
  Logger(LogFilter filter, spdlog::sink_ptr sink);

  bool enabled(LogLevel level, std::string_view target) const {
    return filter_.enabled(target, level);
  }
  // Writes one line: `message` is escaped here, so no caller can forget.
  void write(LogLevel level, std::string_view target, std::string_view message) const;

 private:
  LogFilter filter_;
  std::shared_ptr<spdlog::logger> out_;
};

// Installs `logger` as the process-wide one (replacing any earlier one).
void install_logger(std::shared_ptr<Logger> logger);
// The process-wide logger, or nullptr before one is installed (events are
// then dropped).
std::shared_ptr<Logger> process_logger();

// Reads TESSAVON_LOG and NO_COLOR and installs a logger on `out` (the
// standard output; the headless bridge keeps that for its protocol and logs
// to the error output). Every module logs through log_event and its
// helpers below, never through spdlog itself: one route, one filter.
void init_logging(FILE* out = stdout);

template <typename... Args>
void log_event(LogLevel level, std::string_view target, fmt::format_string<Args...> format,
               Args&&... args) {
  auto logger = process_logger();
  if (!logger || !logger->enabled(level, target)) return;
  logger->write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_event(LogLevel::Error, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_event(LogLevel::Warn, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_event(LogLevel::Info, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_event(LogLevel::Debug, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_event(LogLevel::Trace, target, f, std::forward<Args>(args)...);
}

}  // namespace tessavon
