#include "drive_api/metadata.hpp"

#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

Status validate_resource_key(std::string_view key) {
  if (key.empty()) return fail(AppError::invalid_input(std::string(kInvalidResourceKeyText)));
  for (char c : key)
    if (!is_key_char(c)) return fail(AppError::invalid_input(std::string(kInvalidResourceKeyText)));
  return {};
}

Result<DriveFile> get_drive_file(const DriveClient& client, std::string_view file_id,
                                 std::optional<std::string_view> resource_key,
                                 std::stop_token stop) {
  TV_CHECK(validate_drive_id(file_id));
  DriveRequest request;
  request.url = fmt::format("{}/files/{}{}", client.api_base, file_id, kFileFieldsQuery);
  if (resource_key) {
    std::string_view key = utf8::trim_white_space(*resource_key);
    if (!key.empty()) {
      TV_CHECK(validate_resource_key(key));
      request.headers.emplace_back(std::string(kResourceKeysHeader),
                                   fmt::format("{}/{}", file_id, key));
    }
  }
  DriveFileWire wire = TV_TRY(
      send_with_retry<DriveFileWire>(client, request, read_json_body(read_drive_file_wire), stop));
  return drive_file_from_wire(std::move(wire));
}

}  // namespace tessavon
