// Where the engine of a data folder can be reached, and the file whose lock
// says that one runs. Every process that hosts an engine or talks to one
// (the window, the bridge, the daemon, the command line) finds them here, so
// the rule exists once.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

inline constexpr std::string_view kEngineSocketName = "engine.sock";
inline constexpr std::string_view kEngineLockName = "engine.lock";
// A Unix socket's address holds at most this many bytes of path (sun_path is
// 108 bytes with its terminating NUL).
inline constexpr std::size_t kMaxSocketPathBytes = 107;

// The socket of the engine for `data_dir` (an absolute path):
// "<data_dir>/engine.sock" when that fits in a socket address, else
// "<runtime_dir>/tessavon-<32 hex digits>.sock", the digits being the start
// of the SHA-256 of the data folder's absolute, normalised path, so each data
// folder keeps its own socket. `runtime_dir` is $XDG_RUNTIME_DIR; the error
// says why neither place will do (no runtime folder, or a relative one, or
// one that is itself too long).
std::expected<std::filesystem::path, std::string> engine_socket_path(
    const std::filesystem::path& data_dir, const std::optional<std::string>& runtime_dir);

// The same with $XDG_RUNTIME_DIR of this process.
std::expected<std::filesystem::path, std::string> engine_socket_path(
    const std::filesystem::path& data_dir);

// "<data_dir>/engine.lock".
std::filesystem::path engine_lock_path(const std::filesystem::path& data_dir);

}  // namespace tessavon
