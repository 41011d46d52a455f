// Where a folder one keeps feeding stands now: its name, its kind and
// whether it is in the trash. A folder deleted for good, or no longer
// shared with the user, answers Drive's 404 as the error.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

struct FolderStateWire {
  std::string id;
  std::string name;
  std::optional<std::string> mimeType;
  std::optional<bool> trashed;
};
const json::Record<FolderStateWire>& json_record(std::type_identity<FolderStateWire>);

// GET {api_base}/files/{id} with id, name, mimeType and trashed.
Result<FolderStateWire> read_folder_state(const DriveClient& client, std::string_view folder_id,
                                          std::stop_token stop = {});

}  // namespace tessavon
