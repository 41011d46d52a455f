// What goes into a ZIP archive: the inputs walked into entry names, in
// archive order, with the sizes and totals the progress reports use.
#pragma once

#include <sys/types.h>
#include <cstdint>

#include <filesystem>
#include <optional>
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

// A file the walk must never read (the job's own archive), by device and
// inode.
struct ZipExcludedFile {
  dev_t device = 0;
  ino_t inode = 0;
};

// Scans the inputs in order. An input that cannot be read or is a link is
// skipped. A folder contributes itself and everything below it, named from
// its own name down (the folder's parent is not part of the names); links
// inside are skipped with all below them, and a folder already open higher
// up the same walk (a bind mount of an ancestor) is not entered again. A
// file is named by its last component ("file" when it has none). Only
// folders and regular files are archived, and never `excluded`; an item
// given twice is archived once. No entry is
// dropped for its name: one that another entry of the same folder already
// has once cleaned (or as a folder where a file is, or the other way round)
// takes the first free " (n)", before a file's extension.
// A stop request ends the walk at the next item (the plan is then partial),
// so cancelling a job over a huge tree does not wait for the whole scan.
ZipPlan scan_zip_inputs(const std::vector<std::string>& inputs,
                        std::optional<ZipExcludedFile> excluded = std::nullopt,
                        std::stop_token stop = {});

}  // namespace tessavon
