/*
 * Thin command bodies over the Drive API calls. Listing forwards its arguments and reports each
 * page as a progress event when both a listing id and an event sink are given. Rename, move,
 * restore and empty-trash clear the client's folder cache after a change. Moves and restores go
 * one item at a time and stop at the first failure.
 */
#include "files/drive_item_commands.hpp"

#include "base/json_write.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/folders.hpp"
#include "drive_api/item_changes.hpp"
#include "drive_api/listing.hpp"

namespace tessavon {

// Counts are widened to uint64 for the writer; listing "L" after 2 pages and 150 items gives
// listingId "L", pages 2, items 150.
std::string drive_list_progress_json(std::string_view listing_id, unsigned pages,
                                     std::size_t items) {
  JsonWriter out;
  out.begin_object();
  out.field("listingId", listing_id);
  out.field("pages", static_cast<std::uint64_t>(pages));
  out.field("items", static_cast<std::uint64_t>(items));
  out.end_object();
  return out.take();
}

Result<std::vector<DriveFile>> list_drive_files(const DriveClient& client,
                                                const std::string& folder_id,
                                                const std::optional<std::string>& search_query,
                                                const std::optional<std::string>& listing_id,
                                                EventSink* events,
                                                const std::optional<std::string>& drive_id) {
  std::optional<std::string_view> search;
  if (search_query) search = *search_query;
  std::optional<std::string_view> in_drive;
  // An empty drive id counts as none, so no drive id is passed on.
  if (drive_id && !drive_id->empty()) in_drive = *drive_id;
  ListingProgress on_page;
  // The callback captures listing_id and events by reference, so it must not be kept past this
  // call.
  if (listing_id && events)
    on_page = [&](unsigned pages, std::size_t items) {
      events->emit(kDriveListProgressEvent, drive_list_progress_json(*listing_id, pages, items));
    };
  return list_drive_items(client, folder_id, search, {}, on_page, in_drive);
}

Result<DriveFile> create_drive_folder(const DriveClient& client, const std::string& name,
                                      const std::string& parent_id) {
  return ensure_drive_folder(client, name, parent_id);
}

Result<DriveFile> rename_drive_file(const DriveClient& client, const std::string& file_id,
                                    const std::string& new_name) {
  DriveFile renamed = TV_TRY(rename_drive_item(client, file_id, new_name));
  clear_folder_cache(client);
  return renamed;
}

Result<std::vector<DriveFile>> move_drive_files(const DriveClient& client,
                                                const std::vector<std::string>& file_ids,
                                                const std::string& target_parent_id) {
  std::vector<DriveFile> moved;
  moved.reserve(file_ids.size());
  for (const auto& id : file_ids)
    moved.push_back(TV_TRY(move_drive_item(client, id, target_parent_id)));
  // TV_TRY returns on the first failure before this line, so the cache is cleared only when every
  // move succeeded and at least one id was given.
  if (!moved.empty()) clear_folder_cache(client);
  return moved;
}

Result<std::uint64_t> restore_drive_files(const DriveClient& client,
                                          const std::vector<std::string>& file_ids) {
  std::uint64_t restored = 0;
  for (const auto& id : file_ids) {
    TV_CHECK(restore_drive_item(client, id));
    ++restored;
  }
  // An empty id list answers 0 and leaves the cache alone.
  if (restored > 0) clear_folder_cache(client);
  return restored;
}

Status empty_drive_trash(const DriveClient& client) {
  TV_CHECK(empty_trash(client));
  clear_folder_cache(client);
  return {};
}

}  // namespace tessavon
