/*
 * Reads one Drive item's metadata, or one of its export addresses, with a GET through
 * send_with_retry, after checking the id and any resource key that would go into a header. A key
 * is trimmed first. A blank key sends no header; any other key must pass validate_resource_key and
 * is then joined to the id as "id/key". read_export_link_wire takes the export address from the
 * JSON body and tells an absent entry (nullopt) apart from a malformed body (an error text).
 */
#include "drive_api/metadata.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

namespace {

// These are exactly the characters a resource key may hold; any byte outside them is rejected,
// including the bytes of a UTF-8 sequence.
bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

Status validate_resource_key(std::string_view key) {
  // An empty key is refused here too, so a caller that skips the blank check still cannot send
  // "id/" with nothing after it.
  if (key.empty()) return fail(AppError::invalid_input(std::string(kInvalidResourceKeyText)));
  for (char c : key)
    if (!is_key_char(c)) return fail(AppError::invalid_input(std::string(kInvalidResourceKeyText)));
  return {};
}

namespace {

void add_resource_key_header(DriveRequest& request, std::string_view file_id,
                             std::string_view key) {
  request.headers.emplace_back(std::string(kResourceKeysHeader),
                               fmt::format("{}/{}", file_id, key));
}

}  // namespace

Result<DriveFile> get_drive_file(const DriveClient& client, std::string_view file_id,
                                 std::optional<std::string_view> resource_key,
                                 std::stop_token stop) {
  TV_CHECK(validate_drive_id(file_id));
  DriveRequest request;
  request.url = fmt::format("{}/files/{}{}", client.api_base, file_id, kFileFieldsQuery);
  if (resource_key) {
    // The key is trimmed before it is checked, so a key pasted with spaces or a newline around it
    // is accepted once stripped.
    std::string_view key = utf8::trim_white_space(*resource_key);
    if (!key.empty()) {
      TV_CHECK(validate_resource_key(key));
      add_resource_key_header(request, file_id, key);
    }
  }
  DriveFileWire wire = TV_TRY(
      send_with_retry<DriveFileWire>(client, request, read_json_body(read_drive_file_wire), stop));
  return drive_file_from_wire(std::move(wire));
}

std::expected<std::optional<std::string>, std::string> read_export_link_wire(
    std::string_view body, std::string_view mime_type) {
  // A map keyed by type has no record type; the one member wanted is read.
  const auto value = nlohmann::json::parse(body, nullptr, false);
  // With exceptions off, bad JSON parses to a discarded value. Malformed text and a top level that
  // is not an object therefore both become error texts, not exceptions.
  if (value.is_discarded() || !value.is_object()) return std::unexpected("not a JSON object");
  const auto links = value.find("exportLinks");
  // A missing or null exportLinks means Drive offers no export and gives nullopt; only a value
  // that is not an object is an error. Example: {"exportLinks":{"text/csv":"…"}} asked for
  // "application/pdf" gives nullopt.
  if (links == value.end() || links->is_null()) return std::nullopt;
  if (!links->is_object()) return std::unexpected("exportLinks is not an object");
  const auto link = links->find(std::string(mime_type));
  if (link == links->end() || link->is_null()) return std::nullopt;
  if (!link->is_string()) return std::unexpected("an export link is not text");
  return link->get<std::string>();
}

Result<std::optional<std::string>> get_export_link(const DriveClient& client,
                                                   std::string_view file_id,
                                                   std::string_view mime_type,
                                                   std::optional<std::string_view> resource_key,
                                                   std::stop_token stop) {
  TV_CHECK(validate_drive_id(file_id));
  DriveRequest request;
  request.url = fmt::format("{}/files/{}?fields=exportLinks&supportsAllDrives=true",
                            client.api_base, file_id);
  if (resource_key) {
    std::string_view key = utf8::trim_white_space(*resource_key);
    if (!key.empty()) {
      TV_CHECK(validate_resource_key(key));
      add_resource_key_header(request, file_id, key);
    }
  }
  const std::string wanted(mime_type);
  // The reader keeps its own copy of the type, so it does not depend on the caller's view staying
  // valid while retries call it.
  SuccessReader<std::optional<std::string>> reader = [wanted](http::Response& response) {
    return read_export_link_wire(response.body, wanted);
  };
  return send_with_retry<std::optional<std::string>>(client, request, reader, std::move(stop));
}

}  // namespace tessavon
