#include "drive_api/revision_target.hpp"

#include <fmt/format.h>

#include "base/json_record.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

const json::Record<RevisionTargetWire>& json_record(std::type_identity<RevisionTargetWire>) {
  static const auto record = json::Record<RevisionTargetWire>("RevisionTargetWire")
                                 .required("id", &RevisionTargetWire::id)
                                 .optional("mimeType", &RevisionTargetWire::mimeType)
                                 .optional("parents", &RevisionTargetWire::parents)
                                 .optional("trashed", &RevisionTargetWire::trashed);
  return record;
}

namespace {

std::expected<RevisionTargetWire, std::string> read_wire(std::string_view body) {
  auto value = json::read_json<RevisionTargetWire>(body);
  if (!value) {
    const LibraryError* lib = value.error().library_error();
    return std::unexpected(lib ? lib->message : value.error().message());
  }
  return std::move(*value);
}

}  // namespace

Result<RevisionTargetWire> read_revision_target(const DriveClient& client, std::string_view file_id,
                                                std::stop_token stop) {
  TV_CHECK(validate_drive_id(file_id));
  DriveRequest request;
  request.url = fmt::format("{}/files/{}?fields=id,mimeType,parents,trashed&supportsAllDrives=true",
                            client.api_base, file_id);
  return send_with_retry<RevisionTargetWire>(client, request, read_json_body(read_wire),
                                             std::move(stop));
}

}  // namespace tessavon
