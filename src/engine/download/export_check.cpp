#include "engine/download/export_check.hpp"

#include <array>
#include <string>

#include <fmt/format.h>
#include <minizip/unzip.h>

namespace tessavon {

namespace {

// The program's own check of what Google sent: Drive answered 200, so the
// error names no HTTP status of its.
AppError not_the_format(const ExportChoice& format, std::string_view why) {
  return AppError::checksum(fmt::format("Tệp xuất ({}) không dùng được: {}.", format.key, why));
}

// Reads every entry to its end: unzCloseCurrentFile reports a CRC that does
// not match what was read.
Status read_every_entry(unzFile archive, const ExportChoice& format) {
  std::array<char, 64 * 1024> buffer{};
  int at = unzGoToFirstFile(archive);
  if (at != UNZ_OK) return fail(not_the_format(format, "kho nén không có mục nào"));
  while (at == UNZ_OK) {
    if (unzOpenCurrentFile(archive) != UNZ_OK)
      return fail(not_the_format(format, "một mục trong kho nén không mở được"));
    int read = 0;
    while ((read = unzReadCurrentFile(archive, buffer.data(),
                                      static_cast<unsigned>(buffer.size()))) > 0) {
    }
    const int closed = unzCloseCurrentFile(archive);
    if (read < 0 || closed != UNZ_OK)
      return fail(not_the_format(format, "một mục trong kho nén bị hỏng"));
    at = unzGoToNextFile(archive);
  }
  if (at != UNZ_END_OF_LIST_OF_FILE)
    return fail(not_the_format(format, "danh mục của kho nén bị hỏng"));
  return {};
}

}  // namespace

Status check_export_file(int fd, std::uint64_t size, const ExportChoice& format) {
  if (size == 0) return fail(not_the_format(format, "Google gửi về một tệp rỗng"));
  if (!format.zip_based) return {};
  const std::string path = fmt::format("/proc/self/fd/{}", fd);
  unzFile archive = unzOpen64(path.c_str());
  if (!archive) return fail(not_the_format(format, "không phải một kho nén ZIP đọc được"));
  Status checked = read_every_entry(archive, format);
  unzClose(archive);
  return checked;
}

}  // namespace tessavon
