// The daemon's options, from its one table: what each takes, what it does,
// and whether daemon.conf may hold it or only the command line.
#include <string>

#include "doc_lists.hpp"
#include "lib/daemon_options.hpp"

namespace tessavon::doc_lists {

std::string print_daemon_options(const std::filesystem::path&) {
  std::string out = "| option | what it does | where |\n|---|---|---|\n";
  for (const DaemonOption& option : daemon_options()) {
    std::string left = "--" + std::string(option.name);
    if (!option.value.empty()) left += " " + std::string(option.value);
    std::string where = option.in_file ? "command line or daemon.conf" : "command line only";
    if (option.test_only) where += " (for tests and the demo)";
    out += "| `" + left + "` | " + std::string(option.help) +
           (option.repeatable ? " (lặp lại được)" : "") + " | " + where + " |\n";
  }
  return out;
}

}  // namespace tessavon::doc_lists
