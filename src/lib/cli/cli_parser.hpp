// The argv parser of the command line, built from the verb table: what
// parse_cli reads with, and what the man page and the completion are written
// from, so all three know the same verbs and options.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

// Where the parser stores what it reads.
struct ParsedInto {
  CliRequest request;
  std::string data_dir;
  bool version = false;
};

// The parser for the whole program, its options bound to `into`.
std::unique_ptr<CLI::App> make_parser(ParsedInto& into);

}  // namespace tessavon::cli
