// The process logger as a real process shows it on its standard output.

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/subprocess.hpp"

#ifndef TESSAVON_LOG_PROBE_PATH
#error "TESSAVON_LOG_PROBE_PATH comes from the build"
#endif

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::SpawnOptions;
using testing::Subprocess;

// What one probe run leaves: all it wrote to standard output, and whatever exit status wait
// returned.
struct ProbeRun {
  std::string output;
  std::optional<int> code;
};

// Starts the probe binary whose path the build defines. The two optionals become TESSAVON_LOG and
// NO_COLOR, with std::nullopt standing for an unset variable, as the "unset" cases use it.
// stdout_terminal chooses whether the probe's output is a terminal or a pipe. The output is read
// to the end before the exit is awaited, each step bounded by 30 s.
ProbeRun run_probe(std::optional<std::string> filter, std::optional<std::string> no_color,
                   bool terminal) {
  SpawnOptions o;
  o.argv = {TESSAVON_LOG_PROBE_PATH};
  o.env["TESSAVON_LOG"] = std::move(filter);
  o.env["NO_COLOR"] = std::move(no_color);
  o.stdout_terminal = terminal;
  Subprocess probe(std::move(o));
  ProbeRun run;
  run.output = probe.read_to_end(30s);
  run.code = probe.wait(30s);
  return run;
}

// The messages of the lines, in order ("info-event", ...).
std::vector<std::string> messages(const std::string& output) {
  // A line without ": " adds no message, so stray output cannot pass for a message.
  std::vector<std::string> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // A trailing CR is dropped so that "\r\n" line ends still give clean messages.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The last ": " is used because the time and the "::" of a target hold colons but no colon
    // followed by a space. So "...  INFO tessavon_lib::probe: warn-event" gives "warn-event".
    auto colon = line.rfind(": ");
    if (colon != std::string::npos) out.push_back(line.substr(colon + 2));
  }
  return out;
}

// The variable is used only when every comma-separated piece parses. One bad piece, such as level
// "loud" or a piece with no target, falls back to the defaults, while an empty variable turns all
// output off. "other_lib=warn" keeps only the probe's message from its other target.
TEST(LoggingProcess, TheFilterComesFromTheVariableWhenEveryPieceParses) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::optional<std::string> filter;
    V expected;
  };
  // The default shows error, warn and info from the probe's own targets, and neither debug nor
  // other libraries.
  const V defaults{"error-event", "warn-event", "info-event"};
  const Case cases[] = {
      {"unset", std::nullopt, defaults},
      {"another level for our target",
       "tessavon_lib=debug",
       {"error-event", "warn-event", "info-event", "debug-event"}},
      {"a narrower target", "tessavon_lib::probe=warn", {"error-event", "warn-event"}},
      {"another library", "other_lib=warn", {"other-warn"}},
      {"one invalid piece", "tessavon_lib=trace,other_lib=loud", defaults},
      {"not a directive", "=debug", defaults},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_probe(c.filter, std::nullopt, false);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(messages(run.output), c.expected) << run.output;
  }
}

// NO_COLOR=1 keeps escape codes out of the text so the regex can match whole lines. Levels are
// right-aligned to five characters, and the count of 3 is the default set of messages.
TEST(LoggingProcess, LinesCarryTimeLevelTargetAndMessage) {
  auto run = run_probe(std::nullopt, "1", false);
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (ERROR| WARN| INFO) tessavon_lib(::probe)?: [a-z-]+)");
  std::istringstream in(run.output);
  int count = 0;
  for (std::string text; std::getline(in, text); ++count)
    EXPECT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_EQ(count, 3);
}

// An empty NO_COLOR counts as unset. Only a non-empty value turns colour off, and a pipe gets no
// colour even when the variable is unset.
TEST(LoggingProcess, ColourIsOnUnlessNoColorIsSetAndNotEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> no_color;
    bool terminal;
    bool coloured;
  };
  const Case cases[] = {
      {"terminal, NO_COLOR unset", std::nullopt, true, true},
      {"terminal, NO_COLOR empty", "", true, true},
      {"terminal, NO_COLOR=1", "1", true, false},
      // Escape codes are only written to a terminal.
      {"pipe, NO_COLOR unset", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_probe(std::nullopt, c.no_color, c.terminal);
    EXPECT_EQ(run.code, 0);
    // Asserting that there is output first keeps an empty run from passing as "not coloured".
    ASSERT_NE(run.output.find("info-event"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\x1b[") != std::string::npos, c.coloured) << run.output;
  }
}

}  // namespace
}  // namespace tessavon
