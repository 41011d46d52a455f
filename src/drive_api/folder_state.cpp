/*
 * Describes a folder's id, name, kind and trash flag as a JSON record. It reads them with a single
 * GET through read_file_fields, whose fields list names the same four keys the record reads.
 */
#include "drive_api/folder_state.hpp"

#include "drive_api/file_fields.hpp"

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
  // The fields text must stay in step with the record: leaving out id or name here would make
  // every answer fail its required keys.
  return read_file_fields<FolderStateWire>(client, folder_id, "id,name,mimeType,trashed",
                                           std::move(stop));
}

}  // namespace tessavon
