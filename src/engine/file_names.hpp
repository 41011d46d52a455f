// Where a download lands and what it is called: every local path built from
// a Drive name goes through these rules, so no name can leave its folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace tessavon {

// What a download's partial file adds to its target's name.
inline constexpr std::string_view kPartialFileSuffix = ".tessavon.part";
// The longest local name in bytes: the file system's 255 less what a
// download's partial file adds (a leading "." and kPartialFileSuffix), so
// that both fit.
inline constexpr std::size_t kMaxLocalNameBytes = 255 - 1 - kPartialFileSuffix.size();

// The partial file of a download named `target_name`: hidden beside its
// target (".{name}.tessavon.part"), so a download that failed or waits does
// not sit among the person's own files.
std::string partial_file_name(std::string_view target_name);
// The name a partial file had before it was hidden ("{name}.tessavon.part"):
// a download that finds one takes it over and resumes from it.
std::string visible_partial_file_name(std::string_view target_name);
// Whether a name is a download's partial file (hidden or not).
bool is_partial_file_name(std::string_view name);

// The characters no file name may hold, on any of the systems a name may
// travel to: the controls U+0000 to U+001F and U+007F to U+009F, and each of
// " * / : < > ? \ |.
bool is_refused_name_character(char32_t c);

// A Drive name made safe as one file name: control characters (U+0000 to
// U+001F, U+007F to U+009F), the bidirectional controls (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069: they make "invoice\u202Efdp.exe"
// show as "invoiceexe.pdf") and each of " * / : < > ? \ | become "_", a
// trailing run of white space and dots is removed, an empty result becomes
// "_", and a name longer than kMaxLocalNameBytes is shortened by
// fit_file_name. Bytes that are not valid UTF-8 become U+FFFD. Never empty,
// never "." or "..", never holds a "/".
std::string sanitize_file_name(std::string_view name);

// `stem` followed by `tail` (an added " (n)" and the extension) in at most
// `max_bytes` bytes: the stem is cut at a UTF-8 character boundary (and
// loses a trailing run of white space and dots the cut exposes); `tail` is
// kept whole. A tail that is itself too long is cut the same way.
std::string fit_name_parts(std::string_view stem, std::string_view tail,
                           std::size_t max_bytes = kMaxLocalNameBytes);
// A whole name shortened to `max_bytes`, keeping its extension (from the last
// "." that is not the first byte, when that extension is at most 32 bytes).
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kMaxLocalNameBytes);
// The stem and the extension (with its dot, possibly empty) as fit_file_name
// splits a name.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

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

// The default export format of a Google-apps kind (compared exactly), or
// nullopt for files that are downloaded as stored and for kinds Drive does
// not export (Forms, Sites, ...).
std::optional<ExportFormat> export_format_for_mime(std::string_view mime_type);

// The cleaned name with ".{extension}" appended unless it already ends so.
std::string export_file_name(std::string_view drive_name, std::string_view extension);

// The local name of a downloaded Drive file: the cleaned name, with the
// default export extension appended for a Google-apps document unless the name
// already ends with it (compared exactly, so ".DOCX" still gets ".docx").
std::string download_file_name(std::string_view drive_name, std::string_view mime_type);

}  // namespace tessavon
