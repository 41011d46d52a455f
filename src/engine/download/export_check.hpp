// What a finished export must be before it takes its name: not empty, and
// for the formats that are ZIP archives inside (docx, xlsx, pptx, the
// OpenDocument kinds, epub, zipped HTML) an archive whose every entry reads
// back with its CRC.
#pragma once

#include <cstdint>

#include "base/error.hpp"
#include "store/export_formats.hpp"

namespace tessavon {

// `fd` is the open export (read through /proc/self/fd, so the check reads
// the very file that was written); `size` its length. A DriveApi error
// (422, as a failed digest check) with the reason when it is not what the
// format promises.
Status check_export_file(int fd, std::uint64_t size, const ExportChoice& format);

}  // namespace tessavon
