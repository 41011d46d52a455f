// The benchmark's scenarios, from the table the benchmark driver runs them by.
#include "bench/scenarios.hpp"
#include "doc_lists.hpp"

namespace tessavon::doc_lists {

std::string print_bench_scenarios(const std::filesystem::path&) {
  std::string out =
      "| scenario (`BENCH_SCENARIOS`) | run by default | what it measures |\n|---|---|---|\n";
  for (const bench::Scenario& scenario : bench::kScenarios) {
    out += "| `";
    out += scenario.name;
    out += "` | ";
    out += scenario.by_default ? "yes" : "no";
    out += " | ";
    out += scenario.measures;
    out += " |\n";
  }
  return out;
}

}  // namespace tessavon::doc_lists
