// The name and place of a ZIP job's archive.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {

// The typed name, trimmed and checked by is_invalid_file_name, with ".zip"
// appended unless it already ends so (letter case kept). InvalidInput when
// the name is refused.
Result<std::string> zip_archive_file_name(const std::string& typed);

// Splits a name as the " (n)" rule needs it: the last "." separates stem and
// extension; a leading "." alone starts no extension. An empty stem becomes
// "archive", a missing extension "zip".
std::pair<std::string, std::string> zip_stem_and_extension(const std::string& name);

struct KeptArchive {
  std::filesystem::path path;
  // Open for writing when the name was taken here (the file now exists,
  // empty); closed when the folder could not take it (the build then
  // creates the folder and the file, or reports why not).
  UniqueFd file;
};

// Takes the first free name of "{name}", "{stem} (1).{ext}" ...
// "{stem} (9999).{ext}", then "{stem}-{uuid}.{ext}" in `folder`. Each is
// created with O_CREAT|O_EXCL, so a name is free exactly when nothing (not
// even a dangling link) is there, and a file that appears meanwhile is never
// overwritten.
KeptArchive claim_kept_archive(const std::filesystem::path& folder, const std::string& name);

}  // namespace tessavon
