// The tokens that open the engine's HTTP listener to a browser or a script.
// None exists until the owner makes one (`tessavon token create`); the token
// is shown once, and only its SHA-256 is kept, in a private file of the data
// folder (`access_tokens.json`, 0600), so the file alone lets nobody in. The
// command line writes the file directly: making a token never goes over the
// listener or the socket, so a remote caller can never mint one. The engine
// reads it again whenever it changed, so a revoked token stops working at
// its next request.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"

namespace tessavon {

// Read: the lists, the status and the events. Control: every command.
enum class AccessScope { Read, Control };

std::string_view access_scope_word(AccessScope scope);

struct AccessToken {
  std::string name;
  AccessScope scope = AccessScope::Control;
  std::string sha256;  // lower-case hex of the token's SHA-256
  std::int64_t createdAt = 0;

  bool operator==(const AccessToken&) const = default;
};

std::span<const std::string_view> json_words(std::type_identity<AccessScope>);
const json::Record<AccessToken>& json_record(std::type_identity<AccessToken>);

struct IssuedToken {
  AccessToken record;
  std::string secret;  // shown once, never stored
};

inline constexpr std::string_view kAccessTokenFileName = "access_tokens.json";
// Every token begins with it, so a leaked one is easy to recognise.
inline constexpr std::string_view kAccessTokenPrefix = "tsv_";
inline constexpr std::size_t kMaxTokenNameBytes = 64;
inline constexpr std::size_t kMaxTokens = 256;

// Letters, digits, '.', '_' and '-', 1 to 64 of them.
bool is_valid_token_name(std::string_view name);

class AccessTokenFile {
 public:
  explicit AccessTokenFile(std::filesystem::path data_dir);

  // A new token of `scope` named `name` (the first free "token-N" when
  // none is given); a name already in use is refused.
  Result<IssuedToken> create(std::optional<std::string> name, AccessScope scope,
                             std::int64_t now_millis);
  // Every token, oldest first. No file: none.
  Result<std::vector<AccessToken>> list() const;
  // False when no token has that name.
  Result<bool> revoke(std::string_view name);

  // The token whose secret `presented` is, compared in constant time over
  // every stored token; nullopt when none matches or the file cannot be read.
  std::optional<AccessToken> verify(std::string_view presented);
  // Whether a token with this name and hash is still stored (a session made
  // from it ends when it is revoked).
  bool still_valid(const AccessToken& token);

  const std::filesystem::path& path() const { return path_; }

 private:
  // The stored tokens, read again when the file changed since the last look.
  std::vector<AccessToken> current();

  std::filesystem::path data_dir_;
  std::filesystem::path path_;
  std::mutex mutex_;
  struct Seen {
    ino_t inode = 0;
    std::int64_t mtime_ns = -1;
    off_t size = -1;
    bool operator==(const Seen&) const = default;
  };
  std::optional<Seen> seen_;
  std::vector<AccessToken> cached_;
};

}  // namespace tessavon
