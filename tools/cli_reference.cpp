// Writes the command line's man page and bash completion, both made from its
// verb table (run by the build; cmake --install and the package ship them):
//   tessavon-cli-reference --man FILE --completion FILE
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "lib/cli/verb_table.hpp"

namespace {

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = argc > 1 && argc % 2 == 1;
  for (int i = 1; ok && i + 1 < argc; i += 2) {
    const std::string_view what = argv[i];
    if (what == "--man")
      ok = write(argv[i + 1], tessavon::cli::man_page());
    else if (what == "--completion")
      ok = write(argv[i + 1], tessavon::cli::bash_completion());
    else
      ok = false;
  }
  if (!ok) std::fputs("usage: tessavon-cli-reference [--man FILE] [--completion FILE]\n", stderr);
  return ok ? 0 : 2;
}
