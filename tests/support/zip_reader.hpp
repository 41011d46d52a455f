// Reads a ZIP archive back with minizip's reader, for tests that check what
// the archive holds: names in order, methods, flags, times and contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessavon::testing {

struct ZipEntryRead {
  std::string name;
  int method = 0;  // 0 stored, 8 deflate
  unsigned long flag = 0;
  unsigned long dos_date = 0;
  unsigned long external_attributes = 0;
  std::uint64_t size = 0;
  std::string content;
  bool crc_ok = false;
  bool zip64_extra = false;  // the local header carries a ZIP64 extra field
};

// nullopt when the file is not a readable archive.
std::optional<std::vector<ZipEntryRead>> read_zip(const std::filesystem::path& archive);

std::vector<std::string> zip_names(const std::vector<ZipEntryRead>& entries);

}  // namespace tessavon::testing
