/*
 * Builds the process-wide logger. LogFilter parses the directives, and log_settings_from picks the
 * filter and colour from environment values. make_console_sink lays out UTC-timestamped lines with
 * a fixed-width level word, and Logger writes escaped lines through spdlog. The logger lives in an
 * atomic shared_ptr that install_logger replaces and process_logger loads, so a caller holding its
 * copy is unaffected by a later install.
 */
#include "base/logging.hpp"

#include <atomic>
#include <cstdlib>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include "base/ascii.hpp"
#include "base/blanks.hpp"
#include "base/utf8.hpp"

namespace tessavon {

namespace {

// The level words, also as their numbers 0 (off) to 5 (trace).
std::optional<int> parse_level(std::string_view s) {
  // The index is the level number, so "warn", "WARN" and "2" all give 2. These match the LogLevel
  // values Error=1 to Trace=5, which enabled() compares as ints.
  static constexpr std::string_view kWords[] = {"off", "error", "warn", "info", "debug", "trace"};
  for (int i = 0; i < 6; ++i)
    if (ascii_iequals(s, kWords[i]) || (s.size() == 1 && s[0] == '0' + i)) return i;
  return std::nullopt;
}

// Any other character, a space for instance, makes the piece and so the whole filter fail.
bool valid_target(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == ':' || c == '.' || c == '-'))
      return false;
  return true;
}

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return spdlog::level::err;
    case LogLevel::Warn:
      return spdlog::level::warn;
    case LogLevel::Info:
      return spdlog::level::info;
    case LogLevel::Debug:
      return spdlog::level::debug;
    case LogLevel::Trace:
      return spdlog::level::trace;
  }
  // Reached only by a LogLevel value outside the named ones.
  return spdlog::level::info;
}

// The level as a right-aligned upper-case word (" INFO", "ERROR").
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    // Info and any level not listed fall to " INFO"; every word is five characters so the columns
    // line up.
    std::string_view word = " INFO";
    switch (msg.level) {
      case spdlog::level::trace:
        word = "TRACE";
        break;
      case spdlog::level::debug:
        word = "DEBUG";
        break;
      case spdlog::level::warn:
        word = " WARN";
        break;
      case spdlog::level::err:
      case spdlog::level::critical:
        word = "ERROR";
        break;
      default:
        break;
    }
    dest.append(word.data(), word.data() + word.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

std::atomic<std::shared_ptr<Logger>> g_logger;

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  while (true) {
    std::size_t comma = text.find(',');
    // Pieces are trimmed, and empty ones such as in ",," or after a trailing comma are skipped.
    std::string_view piece = trim_blanks(text.substr(0, comma));
    if (!piece.empty()) {
      Directive d;
      std::size_t eq = piece.find('=');
      if (eq != std::string_view::npos) {
        // "tessavon_lib::drive_api=debug" gives that target with level 4; "foo=" fails, since an
        // empty level does not parse.
        std::string_view target = trim_blanks(piece.substr(0, eq));
        auto level = parse_level(trim_blanks(piece.substr(eq + 1)));
        if (!valid_target(target) || !level) return std::nullopt;
        d.target = std::string(target);
        d.max_level = *level;
      } else if (auto level = parse_level(piece)) {
        d.max_level = *level;
      } else if (valid_target(piece)) {
        d.target = std::string(piece);
        // A bare target allows every level, up to trace.
        d.max_level = 5;
      } else {
        return std::nullopt;
      }
      filter.directives_.push_back(std::move(d));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return filter;
}

LogFilter LogFilter::default_filter() {
  return *parse(kDefaultLogFilter);
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const {
  const Directive* best = nullptr;
  // The longest target that prefixes the event's target wins, and >= lets a later directive of
  // equal length replace an earlier one. Under "tessavon_lib=info,tessavon_lib::drive_api=debug",
  // a debug event of "tessavon_lib::drive_api" passes through the second directive. A debug event
  // of "tessavon_lib::x" matches only the first, and 4 > 3 drops it. An empty target prefixes
  // every target.
  for (const auto& d : directives_)
    if (target.starts_with(d.target) && (!best || d.target.size() >= best->target.size()))
      best = &d;
  return best && static_cast<int>(level) <= best->max_level;
}

LogSettings log_settings_from(const std::optional<std::string>& filter_var,
                              const std::optional<std::string>& no_color_var) {
  LogSettings s;
  // NO_COLOR set to an empty string counts as unset.
  s.colour = !(no_color_var && !no_color_var->empty());
  // On invalid UTF-8 or a failed parse, s keeps the default filter it was built with.
  if (filter_var && utf8::is_valid(*filter_var)) {
    if (auto parsed = LogFilter::parse(*filter_var)) s.filter = std::move(*parsed);
  }
  return s;
}

std::string escape_log_text(std::string_view text) {
  // Bytes from 0x80 up pass unchanged, so UTF-8 text stays intact.
  auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_control(c)) {
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      // A carriage return (0x0d), for example, becomes "\x0d".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  return out;
}

spdlog::sink_ptr make_console_sink(FILE* out, bool colour, bool only_on_terminal) {
  auto mode = !colour
                  ? spdlog::color_mode::never
                  : (only_on_terminal ? spdlog::color_mode::automatic : spdlog::color_mode::always);
  auto sink =
      std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(out, mode);
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // An ISO-style UTC time with microseconds, then the colour range %^…%$ around the level word of
  // the '*' flag, then the message.
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %v");
  sink->set_formatter(std::move(formatter));
  return sink;
}

Logger::Logger(LogFilter filter, spdlog::sink_ptr sink)
    : filter_(std::move(filter)), out_(std::make_shared<spdlog::logger>("tessavon", sink)) {
  out_->set_level(spdlog::level::trace);  // the filter above decides
}

void Logger::write(LogLevel level, std::string_view target, std::string_view message) const {
  // The target is escaped as well as the message, since both end up on the same line.
  out_->log(to_spdlog(level), "{}: {}", escape_log_text(target), escape_log_text(message));
}

void install_logger(std::shared_ptr<Logger> logger) {
  g_logger.store(std::move(logger));
}

std::shared_ptr<Logger> process_logger() {
  return g_logger.load();
}

void init_logging(FILE* out) {
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  LogSettings settings = log_settings_from(env(kLogFilterVar), env("NO_COLOR"));
  install_logger(std::make_shared<Logger>(std::move(settings.filter),
                                          make_console_sink(out, settings.colour)));
}

}  // namespace tessavon
