// The daemon's options, from its one table: what each takes, what it does,
// and whether daemon.conf may hold it or only the command line.
#include <string>

#include "doc_lists.hpp"
#include "lib/daemon/daemon_options.hpp"

namespace tessavon::doc_lists {

namespace {

// A table cell's text: a "|" would end the cell, even inside backticks.
std::string cell(std::string text) {
  for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2))
    text.replace(at, 1, "\\|");
  return text;
}

}  // namespace

std::string print_daemon_options(const std::filesystem::path&) {
  std::string out = "| option | what it does | where |\n|---|---|---|\n";
  for (const DaemonOption& option : daemon_options()) {
    std::string left = "--" + std::string(option.name);
    if (!option.value.empty()) left += " " + std::string(option.value);
    std::string where = option.in_file ? "command line or daemon.conf" : "command line only";
    if (option.test_only) where += " (for tests and the demo)";
    out += "| `" + cell(left) + "` | " + cell(std::string(option.help)) +
           (option.repeatable ? " (lặp lại được)" : "") + " | " + where + " |\n";
  }
  return out;
}

}  // namespace tessavon::doc_lists
