/*
 * Describes the local pane's two records to the JSON layer and orders entries: each json_record
 * builds its field table once, and the two write functions serialize through those tables.
 */
#include "local/local_entries.hpp"

#include "base/utf8.hpp"

namespace tessavon {

const json::Record<LocalFileEntry>& json_record(std::type_identity<LocalFileEntry>) {
  // A function-local static, built on the first call and reused by every later write.
  static const auto record = json::Record<LocalFileEntry>("LocalFileEntry")
                                 .required("name", &LocalFileEntry::name)
                                 .required("path", &LocalFileEntry::path)
                                 .required("size", &LocalFileEntry::size)
                                 .optional("modifiedMs", &LocalFileEntry::modifiedMs)
                                 .required("isDir", &LocalFileEntry::isDir);
  return record;
}

const json::Record<LocalListing>& json_record(std::type_identity<LocalListing>) {
  static const auto record = json::Record<LocalListing>("LocalListing")
                                 .required("currentPath", &LocalListing::currentPath)
                                 .optional("parentPath", &LocalListing::parentPath)
                                 .required("homePath", &LocalListing::homePath)
                                 .required("roots", &LocalListing::roots)
                                 .required("entries", &LocalListing::entries)
                                 .optional("nextCursor", &LocalListing::nextCursor)
                                 .required("total", &LocalListing::total);
  return record;
}

// Its output is what read_page hands to JsonPageWriter to measure a page's byte budget.
std::string local_entry_json(const LocalFileEntry& entry) {
  return json::write_json(entry);
}

std::string local_listing_json(const LocalListing& listing) {
  return json::write_json(listing);
}

bool compare_local_entries(const LocalFileEntry& a, const LocalFileEntry& b) {
  if (a.isDir != b.isDir) return a.isDir;
  // Both names are lower-cased on every comparison: "b" and "A" become "b" and "a", so "A" sorts
  // first. "Foo" and "foo" compare equal either way, which leaves their order to the sort.
  return utf8::lowercase(a.name) < utf8::lowercase(b.name);
}

}  // namespace tessavon
