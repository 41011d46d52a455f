#include "drive_api/folder_state.hpp"

#include <fmt/format.h>

#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

const json::Record<FolderStateWire>& json_record(std::type_identity<FolderStateWire>) {
  static const auto record = json::Record<FolderStateWire>("FolderStateWire")
                                 .required("id", &FolderStateWire::id)
                                 .required("name", &FolderStateWire::name)
                                 .optional("mimeType", &FolderStateWire::mimeType)
                                 .optional("trashed", &FolderStateWire::trashed);
  return record;
}

Result<FolderStateWire> read_folder_state(const DriveClient& client, std::string_view folder_id,
                                          std::stop_token stop) {
  TV_CHECK(validate_drive_id(folder_id));
  DriveRequest request;
  request.url = fmt::format("{}/files/{}?fields=id,name,mimeType,trashed&supportsAllDrives=true",
                            client.api_base, folder_id);
  return send_with_retry<FolderStateWire>(
      client, request, read_json_body(read_wire_record<FolderStateWire>), std::move(stop));
}

}  // namespace tessavon
