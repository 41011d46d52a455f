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

Result<RevisionTargetWire> read_revision_target(const DriveClient& client, std::string_view file_id,
                                                std::stop_token stop) {
  TV_CHECK(validate_drive_id(file_id));
  DriveRequest request;
  request.url = fmt::format("{}/files/{}?fields=id,mimeType,parents,trashed&supportsAllDrives=true",
                            client.api_base, file_id);
  return send_with_retry<RevisionTargetWire>(
      client, request, read_json_body(read_wire_record<RevisionTargetWire>), std::move(stop));
}

}  // namespace tessavon
