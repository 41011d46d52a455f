// The data folder's own preparation, apart from the rest of start-up: the
// command line makes the folder before it starts an engine there, and the
// lean `tessavon` links this file without the engine's start-up beside it
// (it compiles on its own, outside the library's batches).
#include "lib/setup_app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {

namespace {

bool is_folder(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<void, std::string> secure_private_dir(const std::filesystem::path& dir) {
  // Opened without following a link: a link planted in place of the folder
  // would put the tokens and the database wherever it points.
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("{}: {}", dir.string(), os_error_text(errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return std::unexpected(fmt::format("{}: {}", dir.string(), os_error_text(errno)));
  // Whoever owns the folder can plant a token file in it and make the
  // program work in their Drive: it must be ours.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(fmt::format(fmt::runtime(kForeignDataDirText), dir.string(), st.st_uid,
                                       static_cast<unsigned>(::geteuid())));
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
    return std::unexpected(fmt::format("{}: {}", dir.string(), os_error_text(errno)));
  return {};
}

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected(os_error_text(ENOENT));
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  int err = errno;
  if (err == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
    auto parent = create_private_dirs(dir.parent_path());
    if (!parent) return parent;
    if (::mkdir(dir.c_str(), 0700) == 0) return {};
    err = errno;
  }
  // Another process may have made it meanwhile; a file of that name is an
  // error, reported as the system reported it.
  if (is_folder(dir)) return {};
  return std::unexpected(os_error_text(err));
}

std::expected<std::filesystem::path, std::string> prepare_data_dir(
    const std::filesystem::path& given, const std::optional<FolderEnv>& folders) {
  std::filesystem::path data_dir = given;
  if (data_dir.empty()) {
    auto resolved = app_data_dir(folders ? *folders : FolderEnv::from_process());
    if (!resolved) return std::unexpected(std::string(kDataDirUnresolvedText));
    data_dir = *resolved;
  }
  // The folders, private to the user: made 0700, and an existing one checked
  // and narrowed (an older or foreign one may be wide open).
  if (auto made = create_private_dirs(data_dir); !made) return std::unexpected(made.error());
  if (auto safe = secure_private_dir(data_dir); !safe) return std::unexpected(safe.error());
  return data_dir;
}

std::expected<std::filesystem::path, std::string> prepare_data_dir(const SetupOptions& options) {
  return prepare_data_dir(options.data_dir, options.folders);
}

}  // namespace tessavon
