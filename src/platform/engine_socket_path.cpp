/*
 * Chooses where the engine of a data folder listens and which file it locks. The socket goes
 * inside the data folder when that whole path fits a Unix socket address. Otherwise it moves to
 * the runtime folder, under a name taken from a digest of the normalised data path. The
 * one-argument overload only reads the runtime folder from the environment.
 */
#include "platform/engine_socket_path.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/digest.hpp"

namespace tessavon {

std::expected<std::filesystem::path, std::string> engine_socket_path(
    const std::filesystem::path& data_dir, const std::optional<std::string>& runtime_dir) {
  const std::filesystem::path in_data_dir = data_dir / kEngineSocketName;
  // size() counts bytes without the terminator, so the bound leaves room for it. A data folder of
  // 95 bytes plus "/engine.sock" (12) makes 107 and still fits.
  if (in_data_dir.native().size() <= kMaxSocketPathBytes) return in_data_dir;

  // A relative runtime folder is refused, so the socket is never resolved against the current
  // directory.
  if (!runtime_dir || runtime_dir->empty() || (*runtime_dir)[0] != '/') {
    return std::unexpected(fmt::format(
        "the socket path {} is longer than {} bytes and XDG_RUNTIME_DIR is not set to an "
        "absolute folder",
        in_data_dir.string(), kMaxSocketPathBytes));
  }
  // Two spellings of one folder ("a/./b", "a//b") name one socket.
  const std::string normal = data_dir.lexically_normal().string();
  // The name is always 46 bytes, so a runtime folder of up to 60 bytes fits: 60 + 1 + 46 = 107.
  const std::string name = fmt::format("tessavon-{}.sock", sha256_hex(normal).substr(0, 32));
  std::filesystem::path in_runtime = std::filesystem::path(*runtime_dir) / name;
  if (in_runtime.native().size() > kMaxSocketPathBytes) {
    return std::unexpected(fmt::format("the socket paths {} and {} are longer than {} bytes",
                                       in_data_dir.string(), in_runtime.string(),
                                       kMaxSocketPathBytes));
  }
  return in_runtime;
}

std::expected<std::filesystem::path, std::string> engine_socket_path(
    const std::filesystem::path& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset variable becomes nullopt; an empty one is passed on and refused by the other
  // overload.
  return engine_socket_path(data_dir, runtime ? std::optional<std::string>(runtime) : std::nullopt);
}

// There is no length check here: only socket addresses carry the 107-byte bound.
std::filesystem::path engine_lock_path(const std::filesystem::path& data_dir) {
  return data_dir / kEngineLockName;
}

}  // namespace tessavon
