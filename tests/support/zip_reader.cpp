/*
 * Reads an archive through minizip's unzip API, entry by entry in directory order, gathering each
 * entry's header fields, whether its local header has a ZIP64 extra field, its full content and
 * whether its CRC checked out. Any failure to read an entry's info, open it or read its data makes
 * read_zip answer nullopt rather than a partial list.
 */
#include "support/zip_reader.hpp"

#include <minizip/unzip.h>

namespace tessavon::testing {

namespace {

// The extra field is a run of records, each a little-endian 2-byte id and 2-byte length followed
// by that many data bytes; id 0x0001 is the ZIP64 extended information record.
bool has_zip64_extra(const std::string& extra) {
  for (std::size_t i = 0; i + 4 <= extra.size();) {
    const auto id =
        static_cast<unsigned char>(extra[i]) | (static_cast<unsigned char>(extra[i + 1]) << 8);
    const auto len =
        static_cast<unsigned char>(extra[i + 2]) | (static_cast<unsigned char>(extra[i + 3]) << 8);
    if (id == 0x0001) return true;
    i += 4 + static_cast<std::size_t>(len);
  }
  return false;
}

}  // namespace

std::optional<std::vector<ZipEntryRead>> read_zip(const std::filesystem::path& archive) {
  unzFile zip = unzOpen64(archive.c_str());
  if (zip == nullptr) return std::nullopt;
  std::vector<ZipEntryRead> entries;
  bool ok = true;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    ZipEntryRead e;
    e.name = name;
    e.method = static_cast<int>(info.compression_method);
    e.flag = info.flag;
    e.dos_date = info.dosDate;
    e.external_attributes = info.external_fa;
    e.size = info.uncompressed_size;
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    char extra[1024];
    // The local extra field is only readable once the entry is open; at most 1024 bytes of it are
    // examined.
    const int extra_len = unzGetLocalExtrafield(zip, extra, sizeof extra);
    if (extra_len > 0) e.zip64_extra = has_zip64_extra(std::string(extra, extra_len));
    char buf[65536];
    for (;;) {
      const int n = unzReadCurrentFile(zip, buf, sizeof buf);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      e.content.append(buf, static_cast<std::size_t>(n));
    }
    // Closing after the whole entry was read is where minizip compares the CRC, so a mismatch
    // shows up here rather than in the read loop.
    e.crc_ok = unzCloseCurrentFile(zip) == UNZ_OK;
    entries.push_back(std::move(e));
    if (!ok) break;
  }
  unzClose(zip);
  if (!ok) return std::nullopt;
  return entries;
}

std::vector<std::string> zip_names(const std::vector<ZipEntryRead>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

}  // namespace tessavon::testing
