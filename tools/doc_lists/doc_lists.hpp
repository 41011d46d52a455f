// The lists the docs pages hold that restate the code: each is printed from
// the code by tessavon-doc-lists, between markers in the page, and the test
// `docs.ListsMatchTheCode` fails while a page holds anything else.
//
// A page holds a list as
//   <!-- printed by tessavon-doc-lists: NAME -->
//   ...what the list's printer writes...
//   <!-- end of printed list -->
// and the prose around it stays hand-written.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tessavon::doc_lists {

struct DocList {
  std::string_view name;
  // Markdown, ending in a newline. `source_root` is the checkout's root,
  // for the lists read from files the build does not compile in.
  std::string (*print)(const std::filesystem::path& source_root);
};

// Every list, in the order `--list` prints them.
std::span<const DocList> all_lists();

// The printers, one file each.
std::string print_src_layers(const std::filesystem::path& source_root);
std::string print_ui_layers(const std::filesystem::path& source_root);
std::string print_bench_scenarios(const std::filesystem::path& source_root);
std::string print_read_commands(const std::filesystem::path& source_root);
std::string print_control_commands(const std::filesystem::path& source_root);
std::string print_daemon_options(const std::filesystem::path& source_root);
std::string print_cli_verbs(const std::filesystem::path& source_root);
std::string print_cli_exit_codes(const std::filesystem::path& source_root);

}  // namespace tessavon::doc_lists
