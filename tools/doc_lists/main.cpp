// Prints the docs pages' lists from the code, or checks the pages hold them:
//   tessavon-doc-lists --check ROOT   fails (exit 1) where a page's list
//                                     differs from what the code prints
//   tessavon-doc-lists --write ROOT   writes every list into its page
//   tessavon-doc-lists --print NAME ROOT
// ROOT is the checkout; the pages are README.md and docs/*.md.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "doc_lists.hpp"

namespace fs = std::filesystem;
using namespace tessavon::doc_lists;

namespace {

constexpr std::string_view kOpen = "<!-- printed by tessavon-doc-lists: ";
constexpr std::string_view kOpenEnd = " -->";
constexpr std::string_view kClose = "<!-- end of printed list -->";

const DocList* find_list(std::string_view name) {
  for (const DocList& list : all_lists())
    if (list.name == name) return &list;
  return nullptr;
}

std::vector<fs::path> pages(const fs::path& root) {
  std::vector<fs::path> found{root / "README.md"};
  for (const auto& entry : fs::directory_iterator(root / "docs"))
    if (entry.path().extension() == ".md") found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where `marker` next begins a line at or after `from`: a marker quoted in
// an indented example is prose, not a list.
std::size_t find_at_line_start(const std::string& text, std::string_view marker, std::size_t from) {
  for (std::size_t at = text.find(marker, from); at != std::string::npos;
       at = text.find(marker, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string::npos;
}

std::size_t line_of(const std::string& text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Puts every list of `text` in the form the code prints. Adds to `problems`
// each list that was not, and to `seen` every list name met.
std::string reprint(const fs::path& page, const std::string& text, const fs::path& root,
                    std::vector<std::string>& problems, std::set<std::string>& seen) {
  std::string out;
  std::size_t at = 0;
  std::set<std::size_t> closes;
  for (;;) {
    const std::size_t open = find_at_line_start(text, kOpen, at);
    if (open == std::string::npos) break;
    const std::size_t name_start = open + kOpen.size();
    const std::size_t name_end = text.find(kOpenEnd, name_start);
    const std::size_t body = text.find('\n', name_start);
    const std::string where = page.string() + ":" + std::to_string(line_of(text, open));
    if (name_end == std::string::npos || body == std::string::npos || name_end > body)
      throw std::runtime_error(where + ": an opening marker without its \" -->\" on the line");
    const std::string name = text.substr(name_start, name_end - name_start);
    const std::size_t close = find_at_line_start(text, kClose, body);
    if (close == std::string::npos)
      throw std::runtime_error(where + ": list \"" + name + "\" has no \"" + std::string(kClose) +
                               "\"");
    const DocList* list = find_list(name);
    if (list == nullptr) throw std::runtime_error(where + ": no list is called \"" + name + "\"");
    seen.insert(name);
    const std::string printed = list->print(root);
    if (text.compare(body + 1, close - body - 1, printed) != 0)
      problems.push_back(where + ": list \"" + name + "\" differs from what the code prints");
    out.append(text, at, body + 1 - at);
    out += printed;
    at = close;
    closes.insert(close);
  }
  out.append(text, at);
  // A closing marker no list opened: what stands above it looks printed and
  // is not checked.
  for (std::size_t stray = find_at_line_start(text, kClose, 0); stray != std::string::npos;
       stray = find_at_line_start(text, kClose, stray + 1))
    if (!closes.contains(stray))
      problems.push_back(page.string() + ":" + std::to_string(line_of(text, stray)) +
                         ": a closing marker without its opening one");
  return out;
}

int usage() {
  std::cerr << "usage: tessavon-doc-lists --check ROOT | --write ROOT | --print NAME ROOT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--print") {
      const DocList* list = find_list(args[1]);
      if (list == nullptr) return usage();
      std::cout << list->print(fs::path(args[2]));
      return 0;
    }
    if (args.size() != 2 || (args[0] != "--check" && args[0] != "--write")) return usage();
    const bool write = args[0] == "--write";
    const fs::path root(args[1]);
    std::vector<std::string> problems;
    std::set<std::string> seen;
    for (const fs::path& page : pages(root)) {
      const std::string text = read_file(page);
      const std::string printed = reprint(page, text, root, problems, seen);
      if (write && printed != text) {
        std::ofstream out(page, std::ios::binary | std::ios::trunc);
        out << printed;
        if (!out) throw std::runtime_error("cannot write " + page.string());
        std::cout << "wrote " << page.string() << "\n";
      }
    }
    for (const DocList& list : all_lists())
      if (!seen.contains(std::string(list.name)))
        problems.push_back("list \"" + std::string(list.name) + "\" is in no page");
    if (write) return 0;
    for (const auto& problem : problems) std::cerr << problem << "\n";
    if (!problems.empty())
      std::cerr << "The pages restate the code: write them anew with\n"
                << "  build/tessavon-doc-lists --write .\n";
    return problems.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "tessavon-doc-lists: " << e.what() << "\n";
    return 2;
  }
}
