// A credential store held in memory, with the limits of the real one, for
// tests of the code that keeps tokens. It can play an absent service.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/credential_store.hpp"

namespace tessavon {

class MemoryCredentialStore final : public CredentialStore {
 public:
  explicit MemoryCredentialStore(std::string service = std::string(kCredentialService));

  Result<std::optional<std::string>> read(std::string_view user) override;
  Status write(std::string_view user, std::string_view secret) override;
  Status remove(std::string_view user) override;

  // While unavailable every call fails with CredentialErrorKind::Unavailable
  // and the entries stay as they were.
  void set_available(bool available);
  // The stored entries, read without going through the limits.
  std::map<std::string, std::string, std::less<>> entries() const;

 private:
  Status check_available() const;

  const std::string service_;
  mutable std::mutex mutex_;
  bool available_ = true;
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace tessavon
