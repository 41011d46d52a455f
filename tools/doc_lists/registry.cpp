/*
 * Maps each marker name in the pages to its printer; main finds lists here by name and reports any
 * list absent from every page.
 */
#include "doc_lists.hpp"

#include <array>

namespace tessavon::doc_lists {

std::span<const DocList> all_lists() {
  // Static storage keeps the returned span valid after the call.
  static constexpr std::array kLists{
      DocList{"src-layers", print_src_layers},
      DocList{"ui-layers", print_ui_layers},
      DocList{"bench-scenarios", print_bench_scenarios},
      DocList{"read-commands", print_read_commands},
      DocList{"control-commands", print_control_commands},
      DocList{"daemon-options", print_daemon_options},
      DocList{"cli-verbs", print_cli_verbs},
      DocList{"cli-exit-codes", print_cli_exit_codes},
  };
  return kLists;
}

}  // namespace tessavon::doc_lists
