#include "local/local_entries.hpp"

#include "base/utf8.hpp"

namespace tessavon {

void serialize_local_entry(const LocalFileEntry& entry, JsonWriter& out) {
  out.begin_object();
  out.field("name", entry.name);
  out.field("path", entry.path);
  out.field("size", entry.size);
  out.field("modifiedMs", entry.modifiedMs);
  out.field("isDir", entry.isDir);
  out.end_object();
}

std::string local_entry_json(const LocalFileEntry& entry) {
  JsonWriter out;
  serialize_local_entry(entry, out);
  return out.take();
}

std::string local_listing_json(const LocalListing& listing) {
  JsonWriter out;
  out.begin_object();
  out.field("currentPath", listing.currentPath);
  out.field("parentPath", listing.parentPath);
  out.field("homePath", listing.homePath);
  out.key("roots");
  out.begin_array();
  for (const auto& r : listing.roots) serialize_local_entry(r, out);
  out.end_array();
  out.key("entries");
  out.begin_array();
  for (const auto& e : listing.entries) serialize_local_entry(e, out);
  out.end_array();
  out.end_object();
  return out.take();
}

bool compare_local_entries(const LocalFileEntry& a, const LocalFileEntry& b) {
  if (a.isDir != b.isDir) return a.isDir;
  return utf8::lowercase(a.name) < utf8::lowercase(b.name);
}

}  // namespace tessavon
