/*
 * Reads Drive's about resource into the program's own types: the user and storage-quota answer
 * becomes an AuthStatus, and the export-formats answer becomes a map from Google-apps type to
 * export types. The three nested wire shapes are described by records that read_wire_record finds
 * through json_record overloads keyed by type_identity. Both requests go through send_with_retry,
 * which is given a body reader that turns the answer text into the wire value.
 */
#include "drive_api/about.hpp"

#include <nlohmann/json.hpp>

#include "auth/token_refresh.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

// The record is built once, on the first call, as a function-local static. All three members are
// optional, so a user block that lacks any of them still reads.
const json::Record<AboutUserWire>& json_record(std::type_identity<AboutUserWire>) {
  static const auto record = json::Record<AboutUserWire>("AboutUserWire")
                                 .optional("displayName", &AboutUserWire::displayName)
                                 .optional("emailAddress", &AboutUserWire::emailAddress)
                                 .optional("photoLink", &AboutUserWire::photoLink);
  return record;
}

// Both sizes stay text here. They become numbers only in auth_status_from_about.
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
  return read_wire_record<AboutWire>(body);
}

AuthStatus auth_status_from_about(AboutWire wire) {
  AuthStatus status;
  status.configured = true;
  status.authenticated = true;
  // With no user block, the three user fields keep AuthStatus's defaults.
  if (wire.user) {
    status.userEmail = std::move(wire.user->emailAddress);
    status.userName = std::move(wire.user->displayName);
    status.userPhoto = std::move(wire.user->photoLink);
  }
  if (wire.storageQuota) {
    // Each size is parsed only when present. For example, usage "1073741824" gives storageUsed
    // 1073741824, while an absent limit leaves storageLimit at its default.
    if (wire.storageQuota->usage) status.storageUsed = parse_drive_u64(*wire.storageQuota->usage);
    if (wire.storageQuota->limit) status.storageLimit = parse_drive_u64(*wire.storageQuota->limit);
  }
  return status;
}

Result<AboutWire> read_drive_about(const DriveClient& client, std::stop_token stop) {
  DriveRequest request;
  // kAboutFieldsQuery already holds the whole query string, so request.query stays empty.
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

// Example: {"exportFormats": {"application/vnd.google-apps.document": ["application/pdf"]}} gives
// one key with a one-entry list. A single non-text entry fails the whole body; nothing is returned
// in part.
std::expected<AccountExportFormats, std::string> read_export_formats_wire(std::string_view body) {
  // A map of arrays has no record type; nlohmann keeps the last of two equal
  // keys, which changes nothing here.
  const auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::unexpected("not a JSON object");
  AccountExportFormats out;
  const auto member = value.find("exportFormats");
  if (member == value.end() || member->is_null()) return out;
  if (!member->is_object()) return std::unexpected("exportFormats is not an object");
  for (const auto& [kind, types] : member->items()) {
    if (!types.is_array()) return std::unexpected("exportFormats." + kind + " is not an array");
    // operator[] creates the list before its entries are read, so a kind given as [] still appears
    // with an empty list.
    auto& list = out[kind];
    for (const auto& type : types) {
      if (!type.is_string())
        return std::unexpected("exportFormats." + kind + " holds a value that is not text");
      list.push_back(type.get<std::string>());
    }
  }
  return out;
}

Result<AccountExportFormats> read_account_export_formats(const DriveClient& client,
                                                         std::stop_token stop) {
  DriveRequest request;
  // Unlike read_drive_about, this request leaves its client and time-out at DriveRequest's
  // defaults.
  request.url = client.api_base + "/about?fields=exportFormats";
  return send_with_retry<AccountExportFormats>(
      client, request, read_json_body(read_export_formats_wire), std::move(stop));
}

}  // namespace tessavon
