// Public link sharing of Drive items: create_drive_share_links gives each
// item an "anyone" permission through run_item_batch and answers the links
// and per-item failures; revoke_drive_share_links removes every "anyone"
// permission, item after item, and stops at the first failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/share_links.hpp"

namespace tessavon {

struct ShareLinksResult {
  std::vector<ShareLink> links;     // completion order
  std::vector<std::string> failed;  // "{id}: {message}", completion order
};

// {"links":[{"fileId":..,"name":..,"url":..}],"failed":[...]}, compact.
const json::Record<ShareLinksResult>& json_record(std::type_identity<ShareLinksResult>);
std::string share_links_result_json(const ShareLinksResult& result);

// Lists the item's permissions and deletes those of type "anyone", in
// Drive's order; the first failing request ends it. The id comes checked
// and trimmed from the command's arguments.
Status revoke_public_permissions(const DriveClient& client, std::string_view file_id);

// `role` "writer" exactly gives writer links; anything else reader links.
Result<ShareLinksResult> create_drive_share_links(const DriveClient& client,
                                                  const std::vector<std::string>& file_ids,
                                                  const std::optional<std::string>& role);

// The number of items whose public permissions are gone.
Result<std::uint64_t> revoke_drive_share_links(const DriveClient& client,
                                               const std::vector<std::string>& file_ids);

}  // namespace tessavon
