/*
 * Sends verb text to stdout as raw bytes and failures to stderr behind the program's name, writing
 * each view by its length so no terminating NUL is needed, and turns epoch milliseconds into local
 * minute-precision text.
 */
#include "lib/cli/cli_output.hpp"

#include <cstdio>
#include <ctime>

namespace tessavon::cli {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_line(std::string_view text) {
  print(text);
  print("\n");
}

int fail(int code, std::string_view text) {
  std::fprintf(stderr, "tessavon: %.*s\n", static_cast<int>(text.size()), text.data());
  return code;
}

std::string local_time_text(std::int64_t millis) {
  // Integer division drops the sub-second part: 90500 ms becomes 90 s.
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return "?";
  char text[32];
  return std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local) ? text : "?";
}

}  // namespace tessavon::cli
