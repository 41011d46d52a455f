// What goes into a ZIP archive: the inputs walked into entry names, in
// archive order, with the sizes and totals the progress reports use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tessavon {

struct ZipInputFile {
  std::filesystem::path source;
  std::string name;        // entry name, "/" between components
  std::uint64_t size = 0;  // as scanned
};

struct ZipPlan {
  std::unordered_set<std::string> seen;  // every entry name, folders with their "/"
  std::vector<std::string> directories;  // in the order found
  std::vector<ZipInputFile> files;       // in the order found
  std::uint64_t total_bytes = 0;         // saturating
};

// One path component as an entry name component: ill-formed UTF-8 becomes
// U+FFFD, and "\" and control characters become "_", so no extractor can read
// a separator or a drive into it.
std::string zip_name_component(std::string_view raw);

// Scans the inputs in order. An input that cannot be read or is a link is
// skipped. A folder contributes itself and everything below it, named from
// its own name down (the folder's parent is not part of the names); links
// inside are skipped with all below them, and a folder already open higher
// up the same walk (a bind mount of an ancestor) is not entered again. A
// file is named by its last component ("file" when it has none). Only
// folders and regular files are archived. The first entry of a name wins.
// A stop request ends the walk at the next item (the plan is then partial),
// so cancelling a job over a huge tree does not wait for the whole scan.
ZipPlan scan_zip_inputs(const std::vector<std::string>& inputs, std::stop_token stop = {});

}  // namespace tessavon
