// The records the local pane receives: one item of a folder (also a shortcut
// of the shortcut row and the answer of create_local_folder), and one whole
// folder listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json_record.hpp"

namespace tessavon {

struct LocalFileEntry {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modifiedMs;
  bool isDir = false;

  bool operator==(const LocalFileEntry&) const = default;
};

struct LocalListing {
  std::string currentPath;
  std::optional<std::string> parentPath;
  std::string homePath;
  std::vector<LocalFileEntry> roots;
  std::vector<LocalFileEntry> entries;
  // Where the next page starts, when more entries follow this page's.
  std::optional<std::string> nextCursor;
  // The folder's visible items (those whose metadata could not be read
  // included, which no page lists).
  std::uint64_t total = 0;
};

// Keys in declaration order, absent values as null.
const json::Record<LocalFileEntry>& json_record(std::type_identity<LocalFileEntry>);
const json::Record<LocalListing>& json_record(std::type_identity<LocalListing>);
std::string local_entry_json(const LocalFileEntry& entry);
std::string local_listing_json(const LocalListing& listing);

// Folders first; then by the names lower-cased with the full Unicode mapping
// (final sigma included), compared as UTF-8 bytes. For a stable sort, so
// names equal after lower-casing keep their order.
bool compare_local_entries(const LocalFileEntry& a, const LocalFileEntry& b);

}  // namespace tessavon
