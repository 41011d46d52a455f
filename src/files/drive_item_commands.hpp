// The bodies of the Drive browser's single-purpose commands: listing a place,
// finding or creating a folder, renaming, moving, restoring and emptying the
// trash. Listing and folder creation pass their arguments on unchanged and
// leave the folder cache alone; the others empty it after a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/event_sink.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

inline constexpr std::string_view kDriveListProgressEvent = "drive:list_progress";

// The items, in Drive's order. With a listing id, every page read is told
// as "drive:list_progress" {listingId, pages, items}
// so the page can show how far a long folder got.
Result<std::vector<DriveFile>> list_drive_files(
    const DriveClient& client, const std::string& folder_id,
    const std::optional<std::string>& search_query,
    const std::optional<std::string>& listing_id = std::nullopt, EventSink* events = nullptr);

std::string drive_list_progress_json(std::string_view listing_id, unsigned pages,
                                     std::size_t items);

// One DriveFile object: the folder found or created.
Result<DriveFile> create_drive_folder(const DriveClient& client, const std::string& name,
                                      const std::string& parent_id);

Result<DriveFile> rename_drive_file(const DriveClient& client, const std::string& file_id,
                                    const std::string& new_name);

// One item after another; the first failure ends the command (items moved
// before it stay moved and are not reported).
Result<std::vector<DriveFile>> move_drive_files(const DriveClient& client,
                                                const std::vector<std::string>& file_ids,
                                                const std::string& target_parent_id);

// One item after another, stopping at the first failure; the count restored.
Result<std::uint64_t> restore_drive_files(const DriveClient& client,
                                          const std::vector<std::string>& file_ids);

Status empty_drive_trash(const DriveClient& client);

}  // namespace tessavon
