/*
 * Turns a typed name into a checked ".zip" file name and takes a kept archive's file in a folder
 * by exclusive creation. zip_archive_file_name runs first. claim_kept_archive then tries the plain
 * name, numbered names and finally a uuid name. It calls zip_stem_and_extension only once the
 * plain name is already present.
 */
#include "local/zip_archive_name.hpp"

#include <fcntl.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "local/file_name_rule.hpp"

namespace tessavon {

namespace {

bool ends_with_zip(std::string_view name) {
  return ascii_iends_with(name, ".zip");
}

enum class Claim { Taken, Exists, Unavailable };

// Only Exists moves the caller on to another name. Any other open failure (Unavailable) ends the
// search with `out` left closed.
Claim try_claim(const std::filesystem::path& path, UniqueFd& out) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (fd) {
    out = std::move(fd);
    return Claim::Taken;
  }
  return errno == EEXIST ? Claim::Exists : Claim::Unavailable;
}

}  // namespace

Result<std::string> zip_archive_file_name(const std::string& typed) {
  std::string name(utf8::trim_white_space(typed));
  if (is_invalid_file_name(name))
    return fail(AppError::invalid_input(
        "Tên file nén .zip không hợp lệ (không được chứa ký tự đặc biệt như / \\ : * ? \" < > | "
        "hoặc kết thúc bằng dấu chấm)."));
  // The check ignores letter case, so "Data.ZIP" stays as typed and "data" becomes "data.zip".
  if (!ends_with_zip(name)) name += ".zip";
  return name;
}

std::pair<std::string, std::string> zip_stem_and_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  std::string stem = name;
  std::string ext;
  // A dot at index 0 starts no extension. For example, ".zip" keeps ".zip" as its stem and gets
  // "zip" as its extension, and "a." gives "a" and "zip".
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  if (stem.empty()) stem = "archive";
  if (ext.empty()) ext = "zip";
  return {stem, ext};
}

KeptArchive claim_kept_archive(const std::filesystem::path& folder, const std::string& name) {
  KeptArchive kept{folder / name, {}};
  if (try_claim(kept.path, kept.file) != Claim::Exists) return kept;
  const auto [stem, ext] = zip_stem_and_extension(name);
  // For example, when "report.zip" is present, "report (1).zip" is tried next, and so on up to
  // "report (9999).zip".
  for (int n = 1; n <= 9999; ++n) {
    kept.path = folder / fmt::format("{} ({}).{}", stem, n, ext);
    if (try_claim(kept.path, kept.file) != Claim::Exists) return kept;
  }
  kept.path = folder / fmt::format("{}-{}.{}", stem, uuid_v4(), ext);
  // The result is not checked, so the file may be closed here and left for the build to create or
  // fail on.
  try_claim(kept.path, kept.file);
  return kept;
}

}  // namespace tessavon
