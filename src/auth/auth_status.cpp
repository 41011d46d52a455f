#include "auth/auth_status.hpp"

#include <fmt/format.h>

#include "base/json_write.hpp"

namespace tessavon {

std::string serialize_auth_status(const AuthStatus& status) {
  JsonWriter w;
  w.begin_object();
  w.field("configured", status.configured);
  w.field("authenticated", status.authenticated);
  w.field("hasBuiltinOauth", status.hasBuiltinOauth);
  w.field("usingCustomOauth", status.usingCustomOauth);
  w.field("clientIdPreview", status.clientIdPreview);
  w.field("userEmail", status.userEmail);
  w.field("userName", status.userName);
  w.field("userPhoto", status.userPhoto);
  w.field("storageUsed", status.storageUsed);
  w.field("storageLimit", status.storageLimit);
  w.field("needsSignIn", status.needsSignIn);
  serialize_accounts_entry(w, status.accounts);
  w.end_object();
  return w.take();
}

namespace {

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string client_id_preview(std::string_view id) {
  if (id.size() < 19) return std::string(id);
  std::size_t head = 10;
  while (head > 0 && is_continuation_byte(id[head])) --head;
  std::size_t tail = id.size() - 8;
  while (tail < id.size() && is_continuation_byte(id[tail])) ++tail;
  return fmt::format("{}...{}", id.substr(0, head), id.substr(tail));
}

}  // namespace tessavon
