/*
 * Writes AuthStatus through a field table and builds the shortened client identifier shown to the
 * user. The preview cuts the identifier at fixed byte offsets, then moves each cut off UTF-8
 * continuation bytes so that no character is split.
 */
#include "auth/auth_status.hpp"

#include <fmt/format.h>

namespace tessavon {

const json::Record<AuthStatus>& json_record(std::type_identity<AuthStatus>) {
  static const auto record = json::Record<AuthStatus>("AuthStatus")
                                 .required("configured", &AuthStatus::configured)
                                 .required("authenticated", &AuthStatus::authenticated)
                                 .required("hasBuiltinOauth", &AuthStatus::hasBuiltinOauth)
                                 .required("usingCustomOauth", &AuthStatus::usingCustomOauth)
                                 .optional("clientIdPreview", &AuthStatus::clientIdPreview)
                                 .optional("userEmail", &AuthStatus::userEmail)
                                 .optional("userName", &AuthStatus::userName)
                                 .optional("userPhoto", &AuthStatus::userPhoto)
                                 .optional("storageUsed", &AuthStatus::storageUsed)
                                 .optional("storageLimit", &AuthStatus::storageLimit)
                                 .required("needsSignIn", &AuthStatus::needsSignIn)
                                 .required("accounts", &AuthStatus::accounts);
  return record;
}

std::string auth_status_json(const AuthStatus& status) {
  return json::write_json(status);
}

namespace {

bool is_continuation_byte(char c) {
  // UTF-8 continuation bytes have the bit pattern 10xxxxxx: masking the top two bits (0xC0) leaves
  // exactly 0x80.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string client_id_preview(std::string_view id) {
  // From 19 bytes up, index 10 and size minus 8 both lie inside the string. Example: a 30-byte
  // ASCII id keeps bytes 0 to 9 and 22 to 29, giving 10 + 3 + 8 = 21 bytes.
  if (id.size() < 19) return std::string(id);
  std::size_t head = 10;
  while (head > 0 && is_continuation_byte(id[head])) --head;
  std::size_t tail = id.size() - 8;
  while (tail < id.size() && is_continuation_byte(id[tail])) ++tail;
  return fmt::format("{}...{}", id.substr(0, head), id.substr(tail));
}

}  // namespace tessavon
