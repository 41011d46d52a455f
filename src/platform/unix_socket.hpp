// Local stream sockets for the engine's wire: a listener in a folder only
// its user can enter, and who is on the other end of a connection.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

#include "base/unique_fd.hpp"

namespace tessavon {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The kernel's record of the process that made the connection (SO_PEERCRED).
std::expected<PeerCredentials, std::string> peer_credentials(int fd);

// Whether `peer` may talk to an engine run by `owner`: only the same user,
// whose queue and tokens these are. The error says who was refused.
std::expected<void, std::string> check_peer(const PeerCredentials& peer, uid_t owner);

// A listening, non-blocking socket at `path` with mode 0600. The folder that
// holds it must belong to this user and be closed to everyone else (0700 or
// narrower); a socket file already at `path` is removed first, so call this
// only while holding the engine's lock. Anything else at `path` is left
// alone and is an error.
std::expected<UniqueFd, std::string> listen_unix_socket(const std::filesystem::path& path,
                                                        int backlog = 128);

// A blocking connection to the socket at `path`; the error is the system's
// text (no file, or nobody listening).
std::expected<UniqueFd, std::string> connect_unix_socket(const std::filesystem::path& path);

}  // namespace tessavon
