// Where a download lands and what it is called: every local path built from
// a Drive name goes through these rules, so no name can leave its folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

// A Drive name made safe as one file name: control characters (U+0000 to
// U+001F, U+007F to U+009F) and each of " * / : < > ? \ | become "_", a
// trailing run of white space and dots is removed, and an empty result
// becomes "_". Bytes that are not valid UTF-8 become U+FFFD. Never empty,
// never "." or "..", never holds a "/".
std::string sanitize_file_name(std::string_view name);

// The folder joined with the cleaned name. Fails with InvalidInput
// "Tên tệp/thư mục không hợp lệ: {name}" unless the result is the folder plus
// exactly one new component.
Result<std::filesystem::path> safe_join_path(const std::filesystem::path& folder,
                                             std::string_view name);

// How a Google-apps document is exported: the export MIME type and the file
// extension that goes with it.
struct ExportFormat {
  std::string_view mime_type;
  std::string_view extension;
};

// The export format of a Drive MIME type (compared exactly), or nullopt for
// files that are downloaded as stored.
std::optional<ExportFormat> export_format_for_mime(std::string_view mime_type);

// The local name of a downloaded Drive file: the cleaned name, with the
// export extension appended for a Google-apps document unless the name
// already ends with it (compared exactly, so ".DOCX" still gets ".docx").
std::string download_file_name(std::string_view drive_name, std::string_view mime_type);

}  // namespace tessavon
