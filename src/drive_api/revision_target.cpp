/*
 * Reads where a Drive file stands now by asking Drive for four fields and decoding the answer with
 * the record description below.
 */
#include "drive_api/revision_target.hpp"

#include "base/json_record.hpp"
#include "drive_api/file_fields.hpp"

namespace tessavon {

const json::Record<RevisionTargetWire>& json_record(std::type_identity<RevisionTargetWire>) {
  // Built once on first call and shared by every later read; id is the one field declared
  // required, and the other three are optional.
  static const auto record = json::Record<RevisionTargetWire>("RevisionTargetWire")
                                 .required("id", &RevisionTargetWire::id)
                                 .optional("mimeType", &RevisionTargetWire::mimeType)
                                 .optional("parents", &RevisionTargetWire::parents)
                                 .optional("trashed", &RevisionTargetWire::trashed);
  return record;
}

Result<RevisionTargetWire> read_revision_target(const DriveClient& client, std::string_view file_id,
                                                std::stop_token stop) {
  return read_file_fields<RevisionTargetWire>(client, file_id, "id,mimeType,parents,trashed",
                                              std::move(stop));
}

}  // namespace tessavon
