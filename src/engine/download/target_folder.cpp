/*
 * Opens a download's target folder below a root one component at a time, then moves a finished
 * file into it without overwriting anything. open_target_folder builds the TargetFolder, whose
 * descriptor place_without_replacing later uses for renameat2. Both name files relative to that
 * descriptor, so the folder must be opened first and held until the rename.
 */
#include "engine/download/target_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "engine/file_names.hpp"
#include "engine/target_claims.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

AppError swapped_folder(const fs::path& path) {
  return AppError::invalid_input("Thư mục tải về đã bị thay bằng một liên kết hoặc tệp: " +
                                 path.string());
}

// "/a/b/" as "/a/b", so that two spellings of one folder compare equal.
fs::path without_trailing_separator(const fs::path& path) {
  // "/a/b/" has an empty filename and a relative path, so it becomes "/a/b"; "/" has no relative
  // path and stays as it is.
  return path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
}

bool exists_at(int dir, const std::string& name) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link, even a dangling one, count as taken.
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

Result<TargetFolder> open_target_folder(const fs::path& root, const fs::path& folder) {
  const fs::path base = without_trailing_separator(root.lexically_normal());
  const fs::path below =
      without_trailing_separator(folder.lexically_normal()).lexically_relative(base);
  // An empty result means the two paths are unrelated, and a leading ".." means the folder lies
  // outside the root. The root itself gives ".", which the loop skips.
  if (below.empty() || *below.begin() == "..")
    return fail(AppError::invalid_input("Tên tệp/thư mục không hợp lệ: " + folder.string()));

  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return fail(AppError::io_errno(ec.value()));
  TargetFolder out{UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), base};
  if (!out.dir) return fail(AppError::io_errno(errno));

  for (const auto& part : below) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // Extended first, so an error names the component that failed.
    out.path /= part;
    // EEXIST is tolerated; a file or link in the folder's place then fails at openat with ELOOP or
    // ENOTDIR.
    if (::mkdirat(out.dir.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return fail(AppError::io_errno(errno));
    UniqueFd next(
        ::openat(out.dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ELOOP || errno == ENOTDIR) return fail(swapped_folder(out.path));
      return fail(AppError::io_errno(errno));
    }
    out.dir = std::move(next);
  }
  return out;
}

Result<std::string> place_without_replacing(const TargetFolder& folder, std::string_view from,
                                            std::string_view wanted) {
  const std::string source(from);
  std::string name(wanted);
  std::uint64_t n = 0;
  while (::renameat2(folder.dir.get(), source.c_str(), folder.dir.get(), name.c_str(),
                     RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST) return fail(AppError::io_errno(errno));
    // Skips a name another download's partial file is waiting for.
    do {
      // If a name whose partial file exists is reached, it is passed over too, so n keeps rising
      // until both are free.
      name = numbered_name(wanted, ++n, TargetKind::File);
    } while (exists_at(folder.dir.get(), partial_file_name(name)) ||
             exists_at(folder.dir.get(), visible_partial_file_name(name)));
  }
  (void)::fsync(folder.dir.get());  // the file is in place either way; this only hardens it
  return name;
}

}  // namespace tessavon
