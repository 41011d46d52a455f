// Writes the interface's module of command and event names from the
// command table, or checks the one in ui/src against it; a FILE ending in
// .hpp is the command line's header of the same names instead:
//   tessavon-command-names               the module on standard output
//   tessavon-command-names --write FILE  writes it to FILE
//   tessavon-command-names --check FILE  fails (exit 1) unless FILE holds it
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "commands/command_catalog.hpp"

int main(int argc, char** argv) {
  if (argc == 1) {
    std::cout << tessavon::command_names_typescript();
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: tessavon-command-names [--write FILE | --check FILE]\n";
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::string path = argv[2];
  const std::string module =
      path.ends_with(".hpp") ? tessavon::command_names_cpp() : tessavon::command_names_typescript();
  if (mode == "--write") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << module;
    return out ? 0 : 1;
  }
  if (mode == "--check") {
    std::ifstream in(path, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || held != module) {
      std::cerr << path << " does not match the command table: a command, one of its arguments or\n"
                << "an event was added, renamed or removed on one side only. If the table is\n"
                << "right, write the file anew with\n"
                << "  tessavon-command-names --write " << path << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "usage: tessavon-command-names [--write FILE | --check FILE]\n";
  return 2;
}
