/*
 * Encodes credential-store failures as Io errors that carry a LibraryError, whose negative code
 * names the kind, and decodes them back again; any other code maps to nullopt. Also builds an
 * entry's target name and checks the user name, target and secret against the size limits before
 * any store is asked, counting lengths in UTF-16 units.
 */
#include "platform/credential_store.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tessavon {

namespace {

// LibraryError codes of the three kinds; negative so they never look like errno.
constexpr int kUnavailableCode = -1001;
constexpr int kRefusedCode = -1002;
constexpr int kFailedCode = -1003;

}  // namespace

AppError credential_error(CredentialErrorKind kind, std::string message,
                          std::vector<std::string> causes) {
  int code = kFailedCode;
  switch (kind) {
    case CredentialErrorKind::Unavailable:
      code = kUnavailableCode;
      break;
    case CredentialErrorKind::Refused:
      code = kRefusedCode;
      break;
    case CredentialErrorKind::Failed:
      code = kFailedCode;
      break;
  }
  return AppError::io(LibraryError{std::move(message), std::move(causes), code});
}

std::optional<CredentialErrorKind> credential_error_kind(const AppError& error) {
  // Only an Io error that has a LibraryError can carry a kind; any other error gives nullopt.
  const LibraryError* lib = error.is(AppError::Kind::Io) ? error.library_error() : nullptr;
  if (!lib) return std::nullopt;
  switch (lib->code) {
    case kUnavailableCode:
      return CredentialErrorKind::Unavailable;
    case kRefusedCode:
      return CredentialErrorKind::Refused;
    case kFailedCode:
      return CredentialErrorKind::Failed;
    default:
      return std::nullopt;
  }
}

// For user "alice" and the default service, the target is "alice.com.tessavon.desktop".
std::string credential_target(std::string_view user, std::string_view service) {
  std::string target(user);
  target += '.';
  target += service;
  return target;
}

Status check_credential_limits(std::string_view user, std::optional<std::string_view> secret,
                               std::string_view service) {
  const auto refused = [](std::string message) {
    return fail(credential_error(CredentialErrorKind::Refused, std::move(message)));
  };
  const auto user_units = utf8::utf16_length(user);
  if (!user_units) return refused("credential user name is not valid UTF-8");
  if (*user_units > kMaxCredentialUserChars)
    return refused(fmt::format("credential user name has {} characters, more than {}", *user_units,
                               kMaxCredentialUserChars));
  const auto target_units = utf8::utf16_length(credential_target(user, service));
  // Invalid UTF-8 in either the user or the service leaves utf16_length empty, and that is refused
  // here too.
  if (!target_units || *target_units == 0 || *target_units > kMaxCredentialTargetChars)
    return refused("credential target name is empty, too long or not valid UTF-8");
  if (secret) {
    const auto secret_units = utf8::utf16_length(*secret);
    if (!secret_units) return refused("credential secret is not valid UTF-8");
    // Each UTF-16 unit takes two bytes: 1280 units make 2560 bytes and pass, while 1281 units make
    // 2562 bytes and are refused.
    if (*secret_units * 2 > kMaxCredentialSecretBytes)
      return refused(fmt::format("credential secret takes {} bytes as UTF-16, more than {}",
                                 *secret_units * 2, kMaxCredentialSecretBytes));
  }
  return {};
}

}  // namespace tessavon
