/*
 * Stores, reads and deletes one secret per user in the Secret Service through libsecret's
 * synchronous password calls, under a fixed schema with "service" and "user" attributes. Each
 * method first checks the credential limits, then runs its call under a CallDeadline built from
 * options_.timeout. It then asks the deadline whether the call was cut short and turns any GError
 * into a credential error through service_error.
 */
#include "platform/secret_service_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "platform/call_deadline.hpp"
#include "platform/gio_types.hpp"
#include "platform/glib_handles.hpp"

namespace tessavon {

namespace {

// Static, so every call passes the same long-lived schema. The entry with a null name ends the
// attribute list, and with SECRET_SCHEMA_NONE the schema name is matched along with the
// attributes.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.tessavon.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// Every failure of the service is one the caller meets with its fallback
// file; a time-out and a missing bus or service are told apart only in the
// message, for the log.
AppError service_error(const char* operation, GError* raw, bool timed_out,
                       std::chrono::milliseconds timeout) {
  glib::Error error(raw);
  // A time-out is reported as Unavailable whatever the GError says.
  if (timed_out)
    return credential_error(
        CredentialErrorKind::Unavailable,
        fmt::format("secret service {}: no answer within {} ms", operation, timeout.count()));
  // D-Bus and GIO errors and a locked collection count as Unavailable. Any other error, or a
  // failure with no GError at all, is Failed.
  const bool absent = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                                g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED));
  return credential_error(absent ? CredentialErrorKind::Unavailable : CredentialErrorKind::Failed,
                          fmt::format("secret service {} failed", operation),
                          {glib::message(error.get())});
}

}  // namespace

SecretServiceStore::SecretServiceStore(SecretServiceOptions options)
    : options_(std::move(options)) {
  register_gio_types();
}

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view user) {
  // The limits are checked before any bus traffic.
  TV_CHECK(check_credential_limits(user, std::nullopt, options_.service));
  const std::string user_z(user);
  CallDeadline deadline(options_.timeout);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(credential_schema(), deadline.cancellable(), &error, "service",
                                  options_.service.c_str(), "user", user_z.c_str(), nullptr);
  // finish is called before the error is looked at, so a call cancelled by the deadline is
  // reported as a time-out.
  const bool timed_out = deadline.finish();
  if (error) {
    if (secret) secret_password_free(secret);
    return fail(service_error("lookup", error, timed_out, options_.timeout));
  }
  // No matching entry gives an empty optional, not an error.
  if (!secret) return std::optional<std::string>{};
  std::optional<std::string> out{secret};
  secret_password_free(secret);  // wipes the copy libsecret held
  return out;
}

Status SecretServiceStore::write(std::string_view user, std::string_view secret) {
  TV_CHECK(check_credential_limits(user, secret, options_.service));
  const std::string user_z(user);
  const std::string secret_z(secret);
  // The label is the name the keyring displays; later lookups match the attributes, not the label.
  const std::string label = credential_target(user, options_.service);
  CallDeadline deadline(options_.timeout);
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 secret_z.c_str(), deadline.cancellable(), &error, "service",
                                 options_.service.c_str(), "user", user_z.c_str(), nullptr);
  const bool timed_out = deadline.finish();
  // A false return without a GError still fails, as Failed.
  if (error || !stored) return fail(service_error("store", error, timed_out, options_.timeout));
  return {};
}

Status SecretServiceStore::remove(std::string_view user) {
  TV_CHECK(check_credential_limits(user, std::nullopt, options_.service));
  const std::string user_z(user);
  CallDeadline deadline(options_.timeout);
  GError* error = nullptr;
  // False without an error means there was nothing to delete.
  secret_password_clear_sync(credential_schema(), deadline.cancellable(), &error, "service",
                             options_.service.c_str(), "user", user_z.c_str(), nullptr);
  const bool timed_out = deadline.finish();
  if (error) return fail(service_error("clear", error, timed_out, options_.timeout));
  return {};
}

}  // namespace tessavon
