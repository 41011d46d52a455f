#include "drive_api/about.hpp"

#include "auth/token_refresh.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

const json::Record<AboutUserWire>& json_record(std::type_identity<AboutUserWire>) {
  static const auto record = json::Record<AboutUserWire>("AboutUserWire")
                                 .optional("displayName", &AboutUserWire::displayName)
                                 .optional("emailAddress", &AboutUserWire::emailAddress)
                                 .optional("photoLink", &AboutUserWire::photoLink);
  return record;
}

const json::Record<AboutQuotaWire>& json_record(std::type_identity<AboutQuotaWire>) {
  static const auto record = json::Record<AboutQuotaWire>("AboutQuotaWire")
                                 .optional("limit", &AboutQuotaWire::limit)
                                 .optional("usage", &AboutQuotaWire::usage);
  return record;
}

const json::Record<AboutWire>& json_record(std::type_identity<AboutWire>) {
  static const auto record = json::Record<AboutWire>("AboutWire")
                                 .optional("user", &AboutWire::user)
                                 .optional("storageQuota", &AboutWire::storageQuota);
  return record;
}

std::expected<AboutWire, std::string> read_about_wire(std::string_view body) {
  auto value = json::read_json<AboutWire>(body);
  if (!value) {
    const LibraryError* lib = value.error().library_error();
    return std::unexpected(lib ? lib->message : value.error().message());
  }
  return std::move(*value);
}

AuthStatus auth_status_from_about(AboutWire wire) {
  AuthStatus status;
  status.configured = true;
  status.authenticated = true;
  if (wire.user) {
    status.userEmail = std::move(wire.user->emailAddress);
    status.userName = std::move(wire.user->displayName);
    status.userPhoto = std::move(wire.user->photoLink);
  }
  if (wire.storageQuota) {
    if (wire.storageQuota->usage) status.storageUsed = parse_drive_u64(*wire.storageQuota->usage);
    if (wire.storageQuota->limit) status.storageLimit = parse_drive_u64(*wire.storageQuota->limit);
  }
  return status;
}

Result<AboutWire> read_drive_about(const DriveClient& client, std::stop_token stop) {
  DriveRequest request;
  request.url = client.api_base + std::string(kAboutFieldsQuery);
  request.client = http::primary_client(client.clients);
  // The primary client has no overall time-out of its own (it carries long
  // transfers); the sign-in status must not hang on a stalled answer.
  request.timeout = kAuthRequestTimeout;
  return send_with_retry<AboutWire>(client, request, read_json_body(read_about_wire),
                                    std::move(stop));
}

Result<AuthStatus> get_drive_about(const DriveClient& client, std::stop_token stop) {
  return auth_status_from_about(TV_TRY(read_drive_about(client, std::move(stop))));
}

}  // namespace tessavon
