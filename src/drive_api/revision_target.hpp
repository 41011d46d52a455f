// Where a Drive file stands now, read just before local bytes are sent as a
// new revision of it: the file may have been moved, trashed or replaced by
// another kind since the upload was decided.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

struct RevisionTargetWire {
  std::string id;
  std::optional<std::string> mimeType;
  std::optional<std::vector<std::string>> parents;
  std::optional<bool> trashed;
};
const json::Record<RevisionTargetWire>& json_record(std::type_identity<RevisionTargetWire>);

// GET {api_base}/files/{id} with id, mimeType, parents and trashed. A file
// that is gone answers Drive's 404 as the error.
Result<RevisionTargetWire> read_revision_target(const DriveClient& client, std::string_view file_id,
                                                std::stop_token stop = {});

}  // namespace tessavon
