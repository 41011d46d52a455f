/*
 * Keeps the access tokens in a JSON file in the data folder and checks presented secrets against
 * it. The command-line side (create, revoke) takes an exclusive flock on a separate lock file,
 * then reads the whole list, changes it and writes it back, so each change starts from the latest
 * list. The engine side (verify, still_valid) holds mutex_ and goes through current. current reads
 * the file again only when its inode, nanosecond mtime or size changed, and otherwise returns the
 * cached list. json_record and json_words give the JSON reader and writer their field names and
 * scope words.
 */
#include "lib/web/access_tokens.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "auth/private_file.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/json_record.hpp"
#include "base/random.hpp"
#include "base/read_file.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {

std::span<const std::string_view> json_words(std::type_identity<AccessScope>) {
  // The order must follow AccessScope's enumerators, because access_scope_word indexes this array
  // by the enum's value.
  static constexpr std::array<std::string_view, 2> words = {"read", "control"};
  return words;
}

const json::Record<AccessToken>& json_record(std::type_identity<AccessToken>) {
  static const auto record = json::Record<AccessToken>("AccessToken")
                                 .required("name", &AccessToken::name)
                                 .required("scope", &AccessToken::scope)
                                 .required("sha256", &AccessToken::sha256)
                                 .required("createdAt", &AccessToken::createdAt);
  return record;
}

namespace {

constexpr std::size_t kSecretBytes = 32;
// A file larger than 1 MiB is refused after it is read but before its JSON is parsed.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

struct TokenFileRecord {
  std::vector<AccessToken> tokens;
};

const json::Record<TokenFileRecord>& json_record(std::type_identity<TokenFileRecord>) {
  static const auto record =
      json::Record<TokenFileRecord>("AccessTokens").required("tokens", &TokenFileRecord::tokens);
  return record;
}

// Held while the file is read, changed and written back, so two command
// lines that change it at once do not lose each other's token.
class FileLock {
 public:
  static Result<FileLock> take(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "access_tokens.lock";
    // The lock file is never written; only its flock matters. O_NOFOLLOW refuses a symlink at this
    // path, and O_CREAT with mode 0600 makes the file on first use.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(AppError::io_errno(errno));
    // flock waits until no other holder remains. A signal that interrupts the wait (EINTR) starts
    // it again, and any other error is returned. The lock lasts as long as this FileLock owns the
    // descriptor.
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(AppError::io_errno(errno));
    }
    return FileLock(std::move(fd));
  }

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

bool fits_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

Result<std::vector<AccessToken>> read_tokens(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symlink counts as present and goes on to
  // read_whole_file. A missing path, or a status error recorded in ec, reads as an empty list.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
    return std::vector<AccessToken>{};
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(text.error());
  if (text->size() > kMaxFileBytes)
    return std::unexpected(AppError::json(fmt::format("{} is too large", path.string())));
  auto record = json::read_json<TokenFileRecord>(*text);
  if (!record) return std::unexpected(record.error());
  return std::move(record->tokens);
}

Status write_tokens(const std::filesystem::path& path, const std::vector<AccessToken>& tokens) {
  return write_private_file(path, json::write_json(TokenFileRecord{tokens}) + "\n");
}

}  // namespace

std::string_view access_scope_word(AccessScope scope) {
  return json_words(std::type_identity<AccessScope>{})[static_cast<std::size_t>(scope)];
}

bool is_valid_token_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxTokenNameBytes && std::ranges::all_of(name, fits_name);
}

AccessTokenFile::AccessTokenFile(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)), path_(data_dir_ / kAccessTokenFileName) {}

Result<IssuedToken> AccessTokenFile::create(std::optional<std::string> name, AccessScope scope,
                                            std::int64_t now_millis) {
  // A given name is checked before the lock is taken. A missing name is generated further down,
  // under the lock.
  if (name && !is_valid_token_name(*name)) {
    return std::unexpected(AppError::invalid_input(fmt::format(
        "tên mã truy cập chỉ gồm chữ, số, '.', '_' và '-' (tối đa {} ký tự)", kMaxTokenNameBytes)));
  }
  auto lock = FileLock::take(data_dir_);
  if (!lock) return std::unexpected(lock.error());
  auto tokens = read_tokens(path_);
  if (!tokens) return std::unexpected(tokens.error());
  auto taken = [&](std::string_view n) {
    return std::ranges::any_of(*tokens, [&](const AccessToken& t) { return t.name == n; });
  };
  // The count is checked before the name, so a full file answers even a duplicate name with the
  // count message.
  if (tokens->size() >= kMaxTokens) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("đã có {} mã truy cập; hãy thu hồi bớt trước", kMaxTokens)));
  }
  if (name && taken(*name))
    return std::unexpected(AppError::invalid_input(fmt::format("đã có mã tên \"{}\"", *name)));
  if (!name) {
    // Takes the first free "token-N" counting from 1: with token-1 and token-3 stored, the new one
    // is token-2. At most 255 names are taken at this point, so the loop ends by n = 256.
    for (std::size_t n = 1;; ++n) {
      std::string candidate = fmt::format("token-{}", n);
      if (!taken(candidate)) {
        name = std::move(candidate);
        break;
      }
    }
  }
  auto secret_bytes = random_bytes(kSecretBytes);
  if (!secret_bytes) return std::unexpected(secret_bytes.error());
  IssuedToken issued;
  // Only the secret's SHA-256 hex goes into the record and the file. The secret itself reaches the
  // caller through the returned IssuedToken only.
  issued.secret = std::string(kAccessTokenPrefix) + base64url_encode(*secret_bytes);
  issued.record = AccessToken{*name, scope, sha256_hex(issued.secret), now_millis};
  tokens->push_back(issued.record);
  // The list is written still under the lock. If writing fails, the new token is not returned.
  if (auto written = write_tokens(path_, *tokens); !written)
    return std::unexpected(written.error());
  return issued;
}

Result<std::vector<AccessToken>> AccessTokenFile::list() const {
  return read_tokens(path_);
}

Result<bool> AccessTokenFile::revoke(std::string_view name) {
  auto lock = FileLock::take(data_dir_);
  if (!lock) return std::unexpected(lock.error());
  auto tokens = read_tokens(path_);
  if (!tokens) return std::unexpected(tokens.error());
  // Every token with that name is removed. The file is rewritten only when at least one was, so an
  // unknown name leaves it untouched.
  const auto removed = std::erase_if(*tokens, [&](const AccessToken& t) { return t.name == name; });
  if (removed == 0) return false;
  if (auto written = write_tokens(path_, *tokens); !written)
    return std::unexpected(written.error());
  return true;
}

std::vector<AccessToken> AccessTokenFile::current() {
  struct stat st {};
  // When stat fails, the cache is emptied and seen_ is forgotten, so a file that appears later is
  // always read.
  if (::stat(path_.c_str(), &st) != 0) {
    seen_.reset();
    cached_.clear();
    return cached_;
  }
  // The inode changes when the file is replaced by rename, and the mtime and size change on writes
  // in place. Any difference from seen_ leads to a full re-read.
  const Seen now{st.st_ino,
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 st.st_size};
  if (seen_ != now) {
    auto tokens = read_tokens(path_);
    // A file that cannot be read lets nobody in until it can.
    cached_ = tokens ? std::move(*tokens) : std::vector<AccessToken>{};
    // seen_ is updated even when the read failed, so an unreadable file is not tried again until
    // it changes.
    seen_ = now;
  }
  return cached_;
}

std::optional<AccessToken> AccessTokenFile::verify(std::string_view presented) {
  // current changes seen_ and cached_, so verify and still_valid serialise on mutex_ before
  // calling it.
  std::lock_guard lock(mutex_);
  const std::vector<AccessToken> tokens = current();
  const std::string given = to_hex(sha256(presented));
  std::optional<AccessToken> found;
  // Every stored token is compared, each over all its bytes, so the time
  // taken says nothing about how much of a guess was right.
  for (const AccessToken& token : tokens) {
    // A stored hash that is not exactly 64 characters starts diff at 1 and can never match. Past a
    // shorter hash's end, its bytes count as zero, so the loop still runs over every character of
    // the given hash.
    std::uint8_t diff = token.sha256.size() == 64 ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
      diff |= static_cast<std::uint8_t>(given[i] ^ (i < token.sha256.size() ? token.sha256[i] : 0));
    // The first match in file order is kept. Later matches are still compared, then ignored.
    if (diff == 0 && !found) found = token;
  }
  return found;
}

bool AccessTokenFile::still_valid(const AccessToken& token) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(current(), [&](const AccessToken& t) {
    // Scope is compared too, so a token stored again under the same name and hash but with another
    // scope no longer counts as valid.
    return t.name == token.name && t.sha256 == token.sha256 && t.scope == token.scope;
  });
}

}  // namespace tessavon
