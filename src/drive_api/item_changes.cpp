/*
 * Sends the single-request edits to a Drive item: rename, move, restore from the trash, and
 * emptying the trash. The three taking an item id first pass it through checked_item_id, then
 * build one DriveRequest and send it with send_with_retry. Rename and move decode the answer with
 * kFileFieldsMask into a DriveFile, while restore and emptying the trash report only success or
 * failure. Move alone first reads the item to learn its current parents.
 */
#include "drive_api/item_changes.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/metadata.hpp"

namespace tessavon {

Result<DriveFile> rename_drive_item(const DriveClient& client, std::string_view raw_id,
                                    std::string_view new_name, std::stop_token stop) {
  const std::string file_id = TV_TRY(checked_item_id(raw_id));
  // trimmed is a view into new_name; it is copied into a std::string for the JSON body.
  const std::string_view trimmed = utf8::trim_white_space(new_name);
  if (trimmed.empty()) return fail(AppError::invalid_input(std::string(kEmptyNewNameText)));

  DriveRequest request;
  request.method = "PATCH";
  request.url = fmt::format("{}/files/{}?supportsAllDrives=true&fields={}", client.api_base,
                            file_id, kFileFieldsMask);
  request.json_body = nlohmann::json{{"name", std::string(trimmed)}};
  DriveFileWire wire = TV_TRY(send_with_retry<DriveFileWire>(
      client, request, read_json_body(read_drive_file_wire), std::move(stop)));
  return drive_file_from_wire(std::move(wire));
}

Result<DriveFile> move_drive_item(const DriveClient& client, std::string_view raw_id,
                                  std::string_view target_parent_id, std::stop_token stop) {
  const std::string file_id = TV_TRY(checked_item_id(raw_id));
  TV_CHECK(validate_drive_id(target_parent_id));
  // stop is copied rather than moved, because the "root" look-up and the PATCH still need it.
  const DriveFile current = TV_TRY(get_drive_file(client, file_id, std::nullopt, stop));
  // An item's parents name My Drive by its id, never by the "root" alias: a
  // move into it would otherwise also remove the item from it, leaving it in
  // no folder.
  std::string target_id(target_parent_id);
  // Resolves the alias to My Drive's real id so it can be compared with the ids in
  // current.parents.
  if (target_id == "root")
    target_id = TV_TRY(get_drive_file(client, "root", std::nullopt, stop)).id;

  std::string remove;
  // Parents {A, B} with target B give removeParents "A"; parents {A} with target A give an empty
  // string.
  for (const auto& parent : current.parents) {
    if (parent == target_id) continue;
    if (!remove.empty()) remove.push_back(',');
    remove += parent;
  }

  DriveRequest request;
  request.method = "PATCH";
  request.url = fmt::format("{}/files/{}", client.api_base, file_id);
  // addParents carries the target as the caller gave it; only the comparison above uses the
  // resolved id.
  request.query = {{"addParents", std::string(target_parent_id)},
                   {"supportsAllDrives", "true"},
                   {"fields", std::string(kFileFieldsMask)}};
  if (!remove.empty()) request.query.emplace_back("removeParents", std::move(remove));
  DriveFileWire wire = TV_TRY(send_with_retry<DriveFileWire>(
      client, request, read_json_body(read_drive_file_wire), std::move(stop)));
  return drive_file_from_wire(std::move(wire));
}

Status restore_drive_item(const DriveClient& client, std::string_view raw_id,
                          std::stop_token stop) {
  const std::string file_id = TV_TRY(checked_item_id(raw_id));
  DriveRequest request;
  request.method = "PATCH";
  request.url = fmt::format("{}/files/{}?supportsAllDrives=true", client.api_base, file_id);
  request.json_body = nlohmann::json{{"trashed", false}};
  // Only the status matters, so no fields mask is asked for.
  return send_drive_request(client, request, std::move(stop));
}

Status empty_trash(const DriveClient& client, std::stop_token stop) {
  DriveRequest request;
  request.method = "DELETE";
  request.url = client.api_base + "/files/trash";
  return send_drive_request(client, request, std::move(stop));
}

}  // namespace tessavon
