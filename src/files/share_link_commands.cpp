/*
 * Creates and revokes public Drive links. Creation runs one request per id through run_item_batch
 * on one client copy and sorts the outcomes into links or failure texts, in completion order.
 * Revocation lists each item's permissions and deletes the "anyone" ones, item after item,
 * stopping at the first error.
 */
#include "files/share_link_commands.hpp"

#include <functional>
#include <variant>

#include <fmt/format.h>

#include "drive_api/drive_file.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"
#include "files/delete_commands.hpp"
#include "files/item_batch.hpp"

namespace tessavon {

const json::Record<ShareLinksResult>& json_record(std::type_identity<ShareLinksResult>) {
  static const auto record = json::Record<ShareLinksResult>("ShareLinksResult")
                                 .required("links", &ShareLinksResult::links)
                                 .required("failed", &ShareLinksResult::failed);
  return record;
}

std::string share_links_result_json(const ShareLinksResult& result) {
  return json::write_json(result);
}

Status revoke_public_permissions(const DriveClient& client, std::string_view raw_id) {
  // The id becomes part of the addresses below.
  TV_CHECK(validate_drive_id(raw_id));
  const std::string_view file_id = raw_id;
  DriveRequest listing;
  // fields=permissions(id,type) asks only for what the filter below reads.
  listing.url =
      fmt::format("{}/files/{}/permissions?supportsAllDrives=true&fields=permissions(id,type)",
                  client.api_base, file_id);
  const PermissionListWire permissions = TV_TRY(send_with_retry<PermissionListWire>(
      client, listing, read_json_body(read_permission_list_wire)));
  std::vector<std::string> public_ids;
  for (const auto& p : permissions.permissions)
    if (p.type == "anyone") public_ids.push_back(p.id);
  // delete_permissions checks every id before deleting any, since these ids come from Drive's
  // answer and go into the request path.
  return delete_permissions(client, file_id, public_ids);
}

Result<ShareLinksResult> create_drive_share_links(const DriveClient& client,
                                                  const std::vector<std::string>& file_ids,
                                                  const std::optional<std::string>& role) {
  // An empty list answers empty links and failures without copying the client.
  if (file_ids.empty()) return ShareLinksResult{};
  const std::vector<std::string>& ids = file_ids;
  // A missing role is passed as an empty view; per the header, only "writer" gives writer links.
  const std::string wanted = share_role(role ? std::string_view(*role) : std::string_view());
  // Every batch thread uses this one copy, which step captures by reference.
  const DriveClient copy = share_drive_client(client);

  using Outcome = std::variant<ShareLink, std::string>;
  // A failed item becomes its "{id}: {message}" text instead of ending the batch.
  std::function<Outcome(const std::string&)> step = [&](const std::string& id) -> Outcome {
    auto link = create_share_link(copy, id, wanted);
    if (!link) return item_failure_text(id, link.error());
    return std::move(*link);
  };
  ShareLinksResult result;
  for (auto& outcome : run_item_batch(ids, step)) {
    if (auto* link = std::get_if<ShareLink>(&outcome))
      result.links.push_back(std::move(*link));
    else
      result.failed.push_back(std::move(std::get<std::string>(outcome)));
  }
  return result;
}

Result<std::uint64_t> revoke_drive_share_links(const DriveClient& client,
                                               const std::vector<std::string>& file_ids) {
  std::uint64_t count = 0;
  for (const auto& id : file_ids) {
    // TV_CHECK returns on the first failure, so no count is answered then, and items revoked
    // before it stay revoked.
    TV_CHECK(revoke_public_permissions(client, id));
    ++count;
  }
  return count;
}

}  // namespace tessavon
