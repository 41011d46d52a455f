/*
 * Wraps a folder descriptor so that every later lookup resolves relative to it through the
 * kernel's openat2, with beneath-only, no-symlink resolution, instead of joining paths as text.
 * open takes the starting descriptor, and open_below is the one resolving step. folder_below and
 * make_folder_below build new holders on top of open_below, each with its own descriptor and a
 * path kept only for display. Resolution failures pass through refusal, which turns EXDEV and
 * ELOOP into texts naming the way out or the link.
 */
#include "platform/beneath_folder.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace tessavon {

namespace {

namespace fs = std::filesystem;

// glibc has no wrapper for openat2.
int openat2_beneath(int dir, const std::string& relative, int flags) {
  // Value-initialised so that mode stays 0, which openat2 requires unless the flags create a file.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // RESOLVE_BENEATH makes any escape (an absolute path, or ".." above dir) fail with EXDEV, and
  // RESOLVE_NO_SYMLINKS makes any symlink, the last part included, fail with ELOOP; refusal relies
  // on exactly these two errno values.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
}

FileStat file_stat_of(const struct stat& st) {
  FileStat out;
  out.is_dir = S_ISDIR(st.st_mode);
  out.is_link = S_ISLNK(st.st_mode);
  out.is_regular = S_ISREG(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_sec = st.st_mtim.tv_sec;
  out.mtime_nsec = st.st_mtim.tv_nsec;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return out;
}

// One part of a folder: a name, never a path.
bool is_one_part(std::string_view name) {
  // Rejects "", ".", ".." and anything containing '/', so a name can never step out of or through
  // the folder: "a/b" and ".." fail, while "..a" passes.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The path without its last part ("" for a single part).
std::string_view parent_part(std::string_view relative) {
  // "sub/x.txt" gives "sub", and "x.txt" gives "", which folder_below reads as this folder again.
  const auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash);
}

}  // namespace

AppError link_on_path_error(const fs::path& link) {
  return AppError::invalid_input(
      fmt::format("Đường dẫn đi qua liên kết tượng trưng, không dùng được: {}", link.string()));
}

Result<BeneathFolder> BeneathFolder::open(const fs::path& folder) {
  // O_NOFOLLOW makes this fail with ELOOP only when the last part of `folder` is a symlink; the
  // earlier parts are still followed.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    if (errno == ELOOP) return fail(link_on_path_error(folder));
    return fail(AppError::io_errno(errno));
  }
  return BeneathFolder(std::move(dir), folder);
}

Result<UniqueFd> BeneathFolder::open_below(std::string_view relative, int flags) const {
  // openat2 does not accept an empty path, so "" is turned into "." to reopen dir_ itself.
  const std::string path = relative.empty() ? std::string(".") : std::string(relative);
  UniqueFd fd(openat2_beneath(dir_.get(), path, flags));
  if (!fd) return fail(refusal(relative, errno));
  return fd;
}

Result<BeneathFolder> BeneathFolder::folder_below(std::string_view relative) const {
  UniqueFd fd = TV_TRY(open_below(relative, O_RDONLY | O_DIRECTORY));
  return BeneathFolder(std::move(fd), relative.empty() ? path_ : path_ / std::string(relative));
}

Result<BeneathFolder> BeneathFolder::make_folder_below(std::string_view relative) const {
  // Walks `relative` one part at a time: for "a/b/c" the parts are "a", "b", "c", and upto is "a",
  // "a/b", "a/b/c".
  std::size_t start = 0;
  while (start < relative.size()) {
    const auto slash = relative.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
    const std::string_view upto = relative.substr(0, end);
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    // An empty part ("a//b", "/a"), "." or ".." stops the walk at that part; folders made for
    // earlier parts stay.
    if (!is_one_part(part))
      return fail(AppError::invalid_input(fmt::format("Tên không hợp lệ: {}", relative)));
    // The parent is reopened through open_below at each step, so a folder swapped for a link
    // between steps is refused rather than followed; for part "c" of "a/b/c" it opens "a/b".
    const auto above = TV_TRY(folder_below(parent_part(upto)));
    // mkdirat works on the held descriptor, never on a text path. EEXIST is accepted so that
    // existing folders are reused; whether what exists really is a folder is settled by the next
    // folder_below.
    if (::mkdirat(above.fd(), std::string(part).c_str(), 0755) != 0 && errno != EEXIST)
      return fail(AppError::io_errno(errno));
  }
  return folder_below(relative);
}

Result<std::optional<FileStat>> BeneathFolder::stat_child(std::string_view name) const {
  if (!is_one_part(name))
    return fail(AppError::invalid_input(fmt::format("Tên không hợp lệ: {}", name)));
  struct stat st {};
  if (::fstatat(dir_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<FileStat>();
    return fail(AppError::io_errno(errno));
  }
  return std::optional<FileStat>(file_stat_of(st));
}

Status BeneathFolder::rename_child(std::string_view from, std::string_view to) const {
  if (!is_one_part(from) || !is_one_part(to))
    return fail(AppError::invalid_input(fmt::format("Tên không hợp lệ: {} → {}", from, to)));
  // Both sides use dir_, so the rename stays inside this folder; RENAME_NOREPLACE makes an
  // existing `to` fail with EEXIST instead of being overwritten.
  if (::renameat2(dir_.get(), std::string(from).c_str(), dir_.get(), std::string(to).c_str(),
                  RENAME_NOREPLACE) != 0)
    return fail(AppError::io_errno(errno));
  return {};
}

AppError BeneathFolder::refusal(std::string_view relative, int err) const {
  if (err == EXDEV)
    return AppError::invalid_input(
        fmt::format("Đường dẫn ra ngoài thư mục {}: {}", path_.string(), std::string(relative)));
  // Only ELOOP means a link was met; any other errno passes through as an Io error.
  if (err != ELOOP) return AppError::io_errno(err);
  // The resolution only says a link was met: the parts are looked at one by
  // one to name it.
  fs::path at = path_;
  // Holds the descriptor of the folder reached so far, and each reassignment closes the previous
  // one; dir starts as dir_, which is not owned here.
  UniqueFd held;
  int dir = dir_.get();
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    at /= part;
    struct stat st {};
    // Stops at the first part that is missing, a link or not a folder. `at` already ends with that
    // part, so for "a/lnk/x", where lnk is a link, the text names path_/a/lnk.
    if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) ||
        !S_ISDIR(st.st_mode))
      break;
    // O_NOFOLLOW keeps this step from following a link put in place after the fstatat check.
    held = UniqueFd(::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held) break;
    dir = held.get();
  }
  return link_on_path_error(at);
}

}  // namespace tessavon
