/*
 * Creates and connects local stream sockets and identifies who is on the other end.
 * listen_unix_socket checks the path length and that the parent is a directory owned by the
 * effective user with no group or other bits. It then removes a stale socket file, binds, narrows
 * the file to 0600 and listens. connect_unix_socket checks only the length before connecting.
 * peer_credentials and check_peer let a server refuse any connection whose uid, as the kernel
 * reports it, is not the owner's.
 */
#include "platform/unix_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/error.hpp"

namespace tessavon {

namespace {

// sun_path must hold the path plus a terminating NUL, so a path as long as sun_path (108 bytes on
// Linux) is already too long. An empty path is refused as well. address starts zeroed, so the
// copied bytes end in a NUL.
std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path))
    return std::unexpected(fmt::format("{}: {}", text, os_error_text(ENAMETOOLONG)));
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

std::string system_error(const std::filesystem::path& path, int err) {
  return fmt::format("{}: {}", path.string(), os_error_text(err));
}

// The folder of the socket: ours, and entered by nobody else.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat rather than stat: a symlink to a folder fails as "not a folder".
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(system_error(folder, errno));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(fmt::format("{} is not a folder", folder.string()));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(
        fmt::format("the folder {} belongs to uid {}", folder.string(), st.st_uid));
  }
  // Any group or other bit fails: 0700 passes, while 0750 fails with "mode 750".
  if ((st.st_mode & 077) != 0) {
    return std::unexpected(fmt::format("the folder {} is open to other users (mode {:o})",
                                       folder.string(), st.st_mode & 07777));
  }
  return {};
}

}  // namespace

std::expected<PeerCredentials, std::string> peer_credentials(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return std::unexpected(os_error_text(errno));
  return PeerCredentials{.pid = cred.pid, .uid = cred.uid, .gid = cred.gid};
}

std::expected<void, std::string> check_peer(const PeerCredentials& peer, uid_t owner) {
  // Only the uid decides; pid and peer name appear only in the message.
  if (peer.uid == owner) return {};
  return std::unexpected(
      fmt::format("refused a connection from uid {} (pid {}): the engine is uid {}'s", peer.uid,
                  peer.pid, owner));
}

std::expected<UniqueFd, std::string> listen_unix_socket(const std::filesystem::path& path,
                                                        int backlog) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  if (auto folder = check_private_folder(path.parent_path()); !folder)
    return std::unexpected(folder.error());

  struct stat st {};
  // lstat, so a symlink at the path counts as not a socket and is left alone.
  if (::lstat(path.c_str(), &st) == 0) {
    // Left by an engine that crashed: the caller holds the lock, so nobody
    // serves on it any more.
    if (!S_ISSOCK(st.st_mode))
      return std::unexpected(fmt::format("{} exists and is not a socket", path.string()));
    // ENOENT is tolerated: the file is already gone.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(system_error(path, errno));
  } else if (errno != ENOENT) {
    return std::unexpected(system_error(path, errno));
  }

  // Non-blocking for the listener, and not inherited across exec.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(system_error(path, errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
    return std::unexpected(system_error(path, errno));
  // The folder already keeps others out; the mode says so on the file too.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), backlog) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(system_error(path, err));
  }
  return fd;
}

std::expected<UniqueFd, std::string> connect_unix_socket(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  // Unlike the listener, this socket blocks.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(system_error(path, errno));
  int rc = 0;
  do {
    // connect is retried while a signal interrupts it.
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(system_error(path, errno));
  return fd;
}

}  // namespace tessavon
