#include "platform/secret_service_store.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "platform/glib_handles.hpp"

namespace tessavon {

namespace {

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

// Cancels a blocking libsecret call once its time is up. libsecret's sync
// calls spin a private main loop on the calling thread, so the timer runs on
// a thread of its own; g_cancellable_cancel may be called from any thread.
class CallDeadline {
 public:
  CallDeadline(std::chrono::milliseconds timeout)
      : cancellable_(g_cancellable_new()), timer_([this, timeout](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, stop, timeout, [] { return false; });
          if (!stop.stop_requested()) {
            expired_ = true;
            g_cancellable_cancel(cancellable_.get());
          }
        }) {}

  GCancellable* cancellable() const { return cancellable_.get(); }

  // Stops the timer; answers whether it had already fired.
  bool finish() {
    timer_.request_stop();
    timer_.join();
    return expired_;
  }

 private:
  glib::Object<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool expired_ = false;
  std::jthread timer_;  // last: started after, and joined before, the members above go
};

// Every failure of the service is one the caller meets with its fallback
// file; a time-out and a missing bus or service are told apart only in the
// message, for the log.
AppError service_error(const char* operation, GError* raw, bool timed_out,
                       std::chrono::milliseconds timeout) {
  glib::Error error(raw);
  if (timed_out)
    return credential_error(
        CredentialErrorKind::Unavailable,
        fmt::format("secret service {}: no answer within {} ms", operation, timeout.count()));
  const bool absent = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                                g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED));
  return credential_error(absent ? CredentialErrorKind::Unavailable : CredentialErrorKind::Failed,
                          fmt::format("secret service {} failed", operation),
                          {glib::message(error.get())});
}

}  // namespace

SecretServiceStore::SecretServiceStore(SecretServiceOptions options)
    : options_(std::move(options)) {}

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view user) {
  TV_CHECK(check_credential_limits(user, std::nullopt, options_.service));
  const std::string user_z(user);
  CallDeadline deadline(options_.timeout);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(credential_schema(), deadline.cancellable(), &error, "service",
                                  options_.service.c_str(), "user", user_z.c_str(), nullptr);
  const bool timed_out = deadline.finish();
  if (error) {
    if (secret) secret_password_free(secret);
    return fail(service_error("lookup", error, timed_out, options_.timeout));
  }
  if (!secret) return std::optional<std::string>{};
  std::optional<std::string> out{secret};
  secret_password_free(secret);  // wipes the copy libsecret held
  return out;
}

Status SecretServiceStore::write(std::string_view user, std::string_view secret) {
  TV_CHECK(check_credential_limits(user, secret, options_.service));
  const std::string user_z(user);
  const std::string secret_z(secret);
  const std::string label = credential_target(user, options_.service);
  CallDeadline deadline(options_.timeout);
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 secret_z.c_str(), deadline.cancellable(), &error, "service",
                                 options_.service.c_str(), "user", user_z.c_str(), nullptr);
  const bool timed_out = deadline.finish();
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
