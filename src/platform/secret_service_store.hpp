// The credential store on the freedesktop Secret Service (gnome-keyring,
// KWallet, KeePassXC) through libsecret. Entries carry the attributes
// "service" and "user" and live in the default collection.
#pragma once

#include <chrono>
#include <string>

#include "platform/credential_store.hpp"

namespace tessavon {

struct SecretServiceOptions {
  // Bound on every call. A locked keyring waits for an unlock prompt and a
  // bus without the service waits for activation, both far longer than a
  // token lookup may take; past the bound the call is cancelled and reported
  // as Unavailable.
  std::chrono::milliseconds timeout{5000};
  std::string service = std::string(kCredentialService);
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(SecretServiceOptions options = {});

  Result<std::optional<std::string>> read(std::string_view user) override;
  Status write(std::string_view user, std::string_view secret) override;
  Status remove(std::string_view user) override;

 private:
  SecretServiceOptions options_;
};

}  // namespace tessavon
