#include "auth/auth_status.hpp"

#include "lib/json_write.hpp"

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
  serialize_accounts_entry(w, status.accounts);
  w.end_object();
  return w.take();
}

}  // namespace tessavon
