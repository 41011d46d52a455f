/*
 * Writes secret files so that the target path only ever holds its old content or the complete new
 * content, readable by the owner alone. Missing parent folders are made first with mode 0700, then
 * the content goes to an mkstemp temporary in the same folder, which is fsynced, closed and
 * renamed over the target. Each failure after the temporary exists unlinks it. After the rename
 * the folder itself is fsynced. `io_error` adds the failing path to the errno error so the message
 * names the file.
 */
#include "auth/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/unique_fd.hpp"

namespace tessavon {

namespace {

AppError io_error(int err, const std::filesystem::path& path) {
  AppError e = AppError::io_errno(err);
  auto lib = *e.library_error();
  lib.causes.push_back(path.string());
  return AppError::io(std::move(lib));
}

// Recurses up to the first existing folder before any mkdir, so parents are made before children:
// for "a/b" with "a" missing, "a" is made, then "a/b", both 0700. An empty path ends the
// recursion. EEXIST is accepted in case another process made the folder between the check and
// mkdir.
Status create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  TV_CHECK(create_private_dirs(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(io_error(errno, dir));
  return {};
}

// write may take fewer bytes than asked, so the loop continues from where it stopped; EINTR
// retries the same call.
Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status write_private_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  TV_CHECK(create_private_dirs(folder));

  // The temporary sits in the target's folder so that the rename stays on one filesystem.
  std::string temp = (folder / (path.filename().string() + ".XXXXXX")).string();
  // mkstemp creates the file with mode 0600 and O_EXCL.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(io_error(errno, folder));

  auto discard = [&](AppError e) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::move(e));
  };
  if (::fchmod(fd, 0600) != 0) return discard(io_error(errno, temp));
  // discard closes the descriptor and unlinks the temporary before returning the error.
  if (auto written = write_all(fd, content); !written) return discard(written.error());
  if (::fsync(fd) != 0) return discard(io_error(errno, temp));
  // A failed close is not sent through discard, because close has already released the descriptor
  // and discard would close it a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(io_error(err, temp));
  }
  // rename replaces the target in one step; if it fails, the earlier file is left as it was.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(io_error(err, path));
  }
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());  // best effort: the file itself is already durable
  return {};
}

}  // namespace tessavon
