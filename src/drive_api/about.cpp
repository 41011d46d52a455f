#include "drive_api/about.hpp"

#include "auth/token_refresh.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/record_reader.hpp"

namespace tessavon {

using nlohmann::json;
using record::Read;
using record::Record;

namespace {

Read<std::optional<AboutUserWire>> user_wire(const json* value) {
  if (!value) return std::nullopt;
  Record r;
  TV_READ_INTO(r, Record::open(*value, "struct AboutUserWire", 3));
  AboutUserWire w;
  TV_READ_INTO(w.displayName, r.optional_text(0, "displayName"));
  TV_READ_INTO(w.emailAddress, r.optional_text(1, "emailAddress"));
  TV_READ_INTO(w.photoLink, r.optional_text(2, "photoLink"));
  return w;
}

Read<std::optional<AboutQuotaWire>> quota_wire(const json* value) {
  if (!value) return std::nullopt;
  Record r;
  TV_READ_INTO(r, Record::open(*value, "struct AboutQuotaWire", 2));
  AboutQuotaWire w;
  TV_READ_INTO(w.limit, r.optional_text(0, "limit"));
  TV_READ_INTO(w.usage, r.optional_text(1, "usage"));
  return w;
}

}  // namespace

std::expected<AboutWire, std::string> read_about_wire(std::string_view body) {
  json value;
  TV_READ_INTO(value, record::parse_strict(body));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct AboutWire", 2));
  AboutWire w;
  TV_READ_INTO(w.user, user_wire(r.get(0, "user")));
  TV_READ_INTO(w.storageQuota, quota_wire(r.get(1, "storageQuota")));
  return w;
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
  return send_with_retry<AboutWire>(client, request, read_json_body(read_about_wire), std::move(stop));
}

Result<AuthStatus> get_drive_about(const DriveClient& client, std::stop_token stop) {
  return auth_status_from_about(TV_TRY(read_drive_about(client, std::move(stop))));
}

}  // namespace tessavon
