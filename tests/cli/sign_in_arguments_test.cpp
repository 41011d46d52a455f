// What the sign-in verbs accept before any engine is reached: the port, the
// client given on the command line, and the ssh line printed for a port.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/cli/account_verbs.hpp"
#include "lib/cli/cli_options.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {
namespace sign_in_arguments_test {

// Puts the program name in front, as a real argv has it. The c_str pointers stay valid because
// args outlives the parse_cli call.
ParseResult parse_words(std::vector<std::string> args) {
  args.insert(args.begin(), "tessavon");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parse_cli(static_cast<int>(argv.size()), argv.data());
}

// Only plain decimal digits in 1..65535 are taken. Zero, a value past 16 bits, a sign, empty text,
// trailing letters, a leading space and a hex prefix are all refused.
TEST(SignInArguments, APortIsADecimalNumberFrom1To65535) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {{"1", 1},
                        {"8765", 8765},
                        {"65535", 65535},
                        {"0", std::nullopt},
                        {"65536", std::nullopt},
                        {"-1", std::nullopt},
                        {"", std::nullopt},
                        {"87a", std::nullopt},
                        {" 80", std::nullopt},
                        {"0x50", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

TEST(SignInArguments, TheSshLineForwardsThePortToTheSameLoopbackPort) {
  EXPECT_EQ(ssh_forward_line(8765, "anna", "nas.local"),
            "ssh -N -L 8765:127.0.0.1:8765 anna@nas.local");
}

// Each row is checked by parse_cli alone, with no engine started. An empty says means a request
// must come back. Otherwise the result must carry no request, the usage exit code and a message
// containing says.
TEST(SignInArguments, WrongCombinationsAreUsageErrorsBeforeAnyEngine) {
  struct Case {
    std::vector<std::string> args;
    std::string says;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{"accounts", "sign-in", "--port", "8765"}, ""},
      {{"accounts", "sign-in", "--paste"}, ""},
      {{"accounts", "sign-in", "--port", "0"}, "--port cần một số từ 1 đến 65535"},
      {{"accounts", "sign-in", "--port", "http"}, "--port cần một số từ 1 đến 65535"},
      {{"accounts", "sign-in", "--paste", "--port", "8765"}, "excludes"},
      {{"accounts", "sign-in", "--cancel"}, ""},
      {{"accounts", "sign-in", "--cancel", "--paste"}, "--cancel không đi cùng"},
      {{"accounts", "sign-in", "--cancel", "--no-browser"}, "--cancel không đi cùng"},
      {{"accounts", "sign-in", "--cancel", "--port", "8765"}, "--cancel không đi cùng"},
      {{"accounts", "authorize", "--file", "c.json", "--port", "9000"}, ""},
      {{"accounts", "authorize", "--id", "i", "--secret", "-"}, ""},
      {{"accounts", "authorize", "--id", "i"}, "--id và --secret đi cùng nhau"},
      {{"accounts", "authorize", "--file", "c.json", "--id", "i", "--secret", "s"}, "excludes"},
      {{"accounts", "authorize", "--port", "99999"}, "--port cần một số từ 1 đến 65535"},
      {{"accounts", "client"}, ""},
      {{"accounts", "client", "set", "--file", "c.json"}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    // Each failure is tagged with the row's words, so the failing combination can be found.
    SCOPED_TRACE(line);
    const ParseResult r = parse_words(c.args);
    if (c.says.empty()) {
      EXPECT_TRUE(r.request) << r.err;
      continue;
    }
    EXPECT_FALSE(r.request);
    EXPECT_EQ(r.exit_code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace sign_in_arguments_test
}  // namespace tessavon::cli
