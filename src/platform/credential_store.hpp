// The secure store of small secrets (one account's tokens per entry). Entries
// belong to one service name and are found by their user name. A store that
// cannot take or give an entry reports it, and the caller falls back to its
// own files; nothing here ever reaches the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

// The service every entry of the application belongs to.
inline constexpr std::string_view kCredentialService = "com.tessavon.desktop";
// The entry that holds tokens saved while no account is active.
inline constexpr std::string_view kLegacyCredentialUser = "google_oauth_tokens_v1";

// Size limits of one entry, the ones a generic credential of the Windows
// Credential Manager has, kept on every platform so a record that one store
// refuses is refused by all and lands in the fallback file everywhere. The
// secret is measured as UTF-16 little-endian bytes, names in UTF-16 units.
inline constexpr std::size_t kMaxCredentialSecretBytes = 2560;
inline constexpr std::size_t kMaxCredentialUserChars = 513;
inline constexpr std::size_t kMaxCredentialTargetChars = 32767;

enum class CredentialErrorKind {
  Unavailable,  // no secret service, a locked keyring, no answer in time
  Refused,      // a size limit breached, or text that is not UTF-8
  Failed,       // the service answered with an error
};

// Credential-store errors are Io errors whose LibraryError code tells the kind.
AppError credential_error(CredentialErrorKind kind, std::string message,
                          std::vector<std::string> causes = {});
std::optional<CredentialErrorKind> credential_error_kind(const AppError& error);

// The entry's target name: the user name, ".", the service name.
std::string credential_target(std::string_view user, std::string_view service = kCredentialService);

// Refused when the user name or target is too long or empty, or the secret's
// UTF-16 form exceeds kMaxCredentialSecretBytes. Pass no secret to check only
// the names.
Status check_credential_limits(std::string_view user, std::optional<std::string_view> secret,
                               std::string_view service = kCredentialService);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The entry's secret; nullopt when there is no entry.
  virtual Result<std::optional<std::string>> read(std::string_view user) = 0;
  // Creates or replaces the entry.
  virtual Status write(std::string_view user, std::string_view secret) = 0;
  // Deletes the entry; deleting a missing entry succeeds.
  virtual Status remove(std::string_view user) = 0;
};

}  // namespace tessavon
