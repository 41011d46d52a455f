/*
 * Drives the in-process logger through a real console sink whose FILE* is a POSIX memory stream,
 * so each test can read back the bytes written. run() turns two variable values into settings,
 * builds a logger and emits four fixed messages through the enabled-then-write order. The tests
 * then check line shape, filter parsing, colour choice, escaping of control bytes, and the
 * process-wide log_* calls that go through install_logger.
 */
#include "base/logging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace tessavon {
namespace {

// Captures what a logger writes through a real console sink.
class Capture {
 public:
  // open_memstream stores the address of buf_ and size_. They are declared before file_, so they
  // are set to null and zero before this initialiser runs.
  Capture() : file_(open_memstream(&buf_, &size_)) {}
  // fclose comes first because it flushes and may still update buf_, which belongs to this object
  // once the stream is closed.
  ~Capture() {
    std::fclose(file_);
    std::free(buf_);
  }
  FILE* file() const { return file_; }
  // The flush updates buf_ and size_ to cover everything written so far. Without it, recent writes
  // could be left out.
  std::string text() {
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  FILE* file_;
};

// Emits four messages: info from drive_api, debug from engine, warn from an outside library, and
// error from tessavon_lib. The caller sees from the text which ones the filter let through. Colour
// is forced on or off by the settings alone, because only_on_terminal is false.
std::string run(const std::optional<std::string>& filter_var,
                const std::optional<std::string>& no_color_var) {
  Capture out;
  LogSettings s = log_settings_from(filter_var, no_color_var);
  Logger logger(s.filter, make_console_sink(out.file(), s.colour, /*only_on_terminal=*/false));
  auto emit = [&](LogLevel level, std::string_view target, std::string_view msg) {
    if (logger.enabled(level, target)) logger.write(level, target, msg);
  };
  emit(LogLevel::Info, "tessavon_lib::drive_api", "info-lib");
  emit(LogLevel::Debug, "tessavon_lib::engine", "debug-lib");
  emit(LogLevel::Warn, "hyper::proto", "warn-other");
  emit(LogLevel::Error, "tessavon_lib", "error-lib");
  return out.text();
}

// Under the default filter, only the info and error lines of tessavon_lib pass, and " INFO"
// carries a leading space so that levels line up.
TEST(LoggingTest, LinesCarryTimeLevelTargetAndMessage) {
  std::string text = run(std::nullopt, std::string("1"));
  std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO tessavon_lib::drive_api: info-lib\n)"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR tessavon_lib: error-lib\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(LoggingTest, FilterVariableCases) {
  struct Case {
    std::optional<std::string> var;
    bool info_lib, debug_lib, warn_other, error_lib;
  };
  // Longest prefix, worked example with "debug,tessavon_lib::drive_api=off": drive_api matches its
  // own piece and is off. engine and hyper fall under the bare debug. Then the "tessavon_lib"
  // error passes via debug. Levels are read case-insensitively, and a space after a comma is
  // allowed.
  const Case cases[] = {
      {std::nullopt, true, false, false, true},         // default
      {"tessavon_lib=debug", true, true, false, true},  // used as is
      {"tessavon_lib=warn", false, false, false, true},
      {"warn", false, false, true, true},                              // bare level: all targets
      {"debug,tessavon_lib::drive_api=off", false, true, true, true},  // longest prefix wins
      {"tessavon_lib=DEBUG, hyper=warn", true, true, true, true},
      {"tessavon_lib=debug,=info", true, false, false, true},  // one bad piece: default
      {"tessavon_lib=loud", true, false, false, true},
      {"tessavon_lib=debug,,", true, true, false, true},  // empty pieces are skipped
      {"", false, false, false, false},                   // empty: nothing written
      {std::string("tessavon_lib=debug\xff"), true, false, false, true},  // not UTF-8: default
  };
  for (const auto& c : cases) {
    std::string text = run(c.var, std::string("1"));
    std::string label = c.var ? "'" + *c.var + "'" : "(unset)";
    EXPECT_EQ(text.find("info-lib") != std::string::npos, c.info_lib) << label;
    EXPECT_EQ(text.find("debug-lib") != std::string::npos, c.debug_lib) << label;
    EXPECT_EQ(text.find("warn-other") != std::string::npos, c.warn_other) << label;
    EXPECT_EQ(text.find("error-lib") != std::string::npos, c.error_lib) << label;
  }
}

// Colour is on when NO_COLOR is unset or empty, and off for any non-empty value.
TEST(LoggingTest, NoColorTurnsColoursOff) {
  const std::string esc = "\x1b[";
  EXPECT_NE(run(std::nullopt, std::nullopt).find(esc), std::string::npos);
  EXPECT_NE(run(std::nullopt, std::string("")).find(esc), std::string::npos);
  std::string plain = run(std::nullopt, std::string("1"));
  EXPECT_EQ(plain.find(esc), std::string::npos);
  EXPECT_NE(plain.find("info-lib"), std::string::npos);
}

// The sink's default only writes colour to a terminal, so the memory stream stays plain even with
// colour requested.
TEST(LoggingTest, ColourOnlyOnATerminalByDefault) {
  Capture out;  // a memory stream is no terminal
  Logger logger(LogFilter::default_filter(), make_console_sink(out.file(), true));
  logger.write(LogLevel::Info, "tessavon_lib", "x");
  EXPECT_EQ(out.text().find("\x1b["), std::string::npos);
}

// Newline becomes the two characters \n. CR, tab, NUL, ESC, DEL and the other controls become
// \xNN, and a space or a backslash of the text stays as it is.
TEST(LoggingTest, ControlBytesAreEscapedSoAValueNeverStartsALine) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain Tiếng Việt", "plain Tiếng Việt"},  // UTF-8 passes as it is
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\x0d\\nb"},
      {"lone\rCR", "lone\\x0dCR"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1b[2J", "esc\\x1b[2J"},
      {"del\x7f", "del\\x7f"},
      {"\x1f\x20", "\\x1f "},
      {"a\\nb", "a\\nb"},  // a backslash of the text is kept as it is
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_log_text(c.in), c.out) << c.in;

  // Through the logger: one line whatever the message holds.
  Capture out;
  Logger logger(LogFilter::default_filter(), make_console_sink(out.file(), false));
  // The message holds a newline and a CR. After escaping, the only newline left is the one that
  // ends the log line.
  logger.write(LogLevel::Warn, "tessavon_lib", "sync pair p: paused: x\n2024-01-01 ERROR forged\r");
  const std::string text = out.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("paused: x\\n2024-01-01 ERROR forged\\x0d\n"), std::string::npos) << text;
}

// The installed logger is process-wide. The debug call is below the info filter, "other" matches
// no piece, and the error comes after install_logger(nullptr). All three carry "dropped", so one
// search checks all of them. The {} placeholders are filled in order.
TEST(LoggingTest, ProcessWideCallsGoThroughTheInstalledLogger) {
  Capture out;
  install_logger(std::make_shared<Logger>(*LogFilter::parse("tessavon_lib=info"),
                                          make_console_sink(out.file(), false)));
  log_info("tessavon_lib::drive_api", "HTTP/3 unusable: {} after {} ms", "timeout", 100);
  log_debug("tessavon_lib::drive_api", "dropped {}", 1);
  log_warn("other", "dropped");
  install_logger(nullptr);
  log_error("tessavon_lib", "no logger, dropped");
  std::string text = out.text();
  EXPECT_NE(text.find(" INFO tessavon_lib::drive_api: HTTP/3 unusable: timeout after 100 ms\n"),
            std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

}  // namespace
}  // namespace tessavon
