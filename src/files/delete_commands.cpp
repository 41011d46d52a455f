/*
 * Deletes, trashes or un-shares Drive items by id. delete_drive_files and remove_own_permissions
 * both go through run_removals, which runs one operation per id through run_item_batch on a client
 * made by share_drive_client. For each item that succeeds, run_removals drops its cached
 * thumbnail, and it sorts the outcomes into deleted ids and failure texts of the form "id:
 * message". Permanent deletes refused for the user's role are gathered so the result can offer
 * trashing those ids instead. Un-sharing first reads the token's own address, then removes only
 * that address's non-owner permissions on each item.
 */
#include "files/delete_commands.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/account_text.hpp"
#include "base/utf8.hpp"
#include "drive_api/about.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"
#include "files/item_batch.hpp"
#include "files/thumbnail_cache.hpp"

namespace tessavon {

namespace {

std::string listing_refused_text() {
  return fmt::format(
      "Tệp này được chia sẻ qua liên kết công khai hoặc bạn không có quyền xem danh sách chia sẻ "
      "— vui lòng gỡ trên {}.",
      kDriveWebHost);
}

std::string no_own_permission_text() {
  return fmt::format(
      "Tệp này được chia sẻ qua liên kết công khai hoặc nhóm (không gắn trực tiếp email của bạn), "
      "vui lòng gỡ trên {}.",
      kDriveWebHost);
}

// Success carries nothing but the id; failure its finished text.
struct ItemOutcome {
  std::string id;
  std::optional<std::string> failure;
};

using ItemOperation = std::function<Status(const DriveClient&, const std::string&)>;

// Runs the batch, removes the cache entries of the items dealt with, splits
// the outcomes and empties the folder cache when anything changed.
DeleteResult run_removals(const DriveClient& client, const std::filesystem::path& thumbs_dir,
                          const std::vector<std::string>& ids, const ItemOperation& operation) {
  const DriveClient copy = share_drive_client(client);
  const std::filesystem::path thumbs = thumbs_dir;
  // A failed item keeps its cached thumbnail; only items the operation finished lose theirs.
  std::function<ItemOutcome(const std::string&)> step = [&](const std::string& id) {
    auto done = operation(copy, id);
    if (!done) return ItemOutcome{id, item_failure_text(id, done.error())};
    remove_cached_thumbnail(thumbs, id);
    return ItemOutcome{id, std::nullopt};
  };
  DeleteResult result;
  for (auto& outcome : run_item_batch(ids, step)) {
    if (outcome.failure)
      result.failed.push_back(std::move(*outcome.failure));
    else
      result.deletedIds.push_back(std::move(outcome.id));
  }
  // When every item failed, the folder cache is left as it was.
  if (!result.deletedIds.empty()) clear_folder_cache(client);
  return result;
}

}  // namespace

const json::Record<DeleteResult>& json_record(std::type_identity<DeleteResult>) {
  // Built once; trashInstead is left out of the JSON while it is empty, so it appears only after a
  // refused permanent delete.
  static const auto record =
      json::Record<DeleteResult>("DeleteResult")
          .required("deletedIds", &DeleteResult::deletedIds)
          .required("failed", &DeleteResult::failed)
          .optional("trashInstead", &DeleteResult::trashInstead, json::WhenAbsent::Omit);
  return record;
}

std::string delete_result_json(const DeleteResult& result) {
  return json::write_json(result);
}

std::string item_failure_text(std::string_view id, const AppError& error) {
  // The "id: " prefix is what delete_drive_files cuts at to recover the id of a failure.
  return fmt::format("{}: {}", id, error.message());
}

Status validate_permission_id(std::string_view permission_id) {
  auto in_alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  // An empty id, or one with any character outside A–Z, a–z, 0–9, '-' and '_', is refused; for
  // example "ab/cd" fails.
  if (permission_id.empty() || !std::ranges::all_of(permission_id, in_alphabet))
    return fail(
        AppError::invalid_input("ID Google Drive không hợp lệ: " + std::string(permission_id)));
  return {};
}

Status delete_permissions(const DriveClient& client, std::string_view file_id,
                          const std::vector<std::string>& permission_ids) {
  // Every id is checked before any DELETE is sent, so one bad id sends nothing.
  for (const auto& id : permission_ids) TV_CHECK(validate_permission_id(id));
  // Removals go one at a time, and the first failure stops the rest; removals already sent stay
  // done.
  for (const auto& id : permission_ids) {
    DriveRequest removal;
    removal.method = "DELETE";
    removal.url = fmt::format("{}/files/{}/permissions/{}?supportsAllDrives=true", client.api_base,
                              file_id, id);
    TV_CHECK(send_drive_request(client, removal));
  }
  return {};
}

Status delete_drive_item(const DriveClient& client, std::string_view file_id, bool permanent) {
  TV_CHECK(validate_item_id(file_id));
  DriveRequest request;
  request.url = fmt::format("{}/files/{}?supportsAllDrives=true", client.api_base, file_id);
  // A permanent delete removes the item; otherwise a PATCH setting trashed moves it to the trash.
  if (permanent) {
    request.method = "DELETE";
  } else {
    request.method = "PATCH";
    request.json_body = nlohmann::json{{"trashed", true}};
  }
  return send_drive_request(client, request);
}

Status remove_own_item_permissions(const DriveClient& client, std::string_view file_id,
                                   std::string_view email) {
  TV_CHECK(validate_drive_id(file_id));
  DriveRequest listing;
  listing.url = fmt::format(
      "{}/files/{}/"
      "permissions?supportsAllDrives=true&fields=permissions(id,type,emailAddress,role)",
      client.api_base, file_id);
  auto permissions = send_with_retry<PermissionListWire>(client, listing,
                                                         read_json_body(read_permission_list_wire));
  if (!permissions) {
    const AppError& e = permissions.error();
    // A 403 on the listing becomes an input error that points the user to the Drive web site.
    if (e.is(AppError::Kind::DriveApi) && e.status() == 403)
      return fail(AppError::invalid_input(listing_refused_text()));
    return fail(std::move(permissions.error()));
  }

  // The address is trimmed and lowercased once; each permission's address is matched against this
  // key.
  const std::string key = utf8::lowercase(trim_unicode(email));
  std::vector<std::string> candidates;
  for (const auto& p : permissions->permissions) {
    // Owner permissions are never removed, even when the address matches.
    if (p.role && *p.role == "owner") continue;
    if (!p.emailAddress || !email_matches(key, *p.emailAddress)) continue;
    candidates.push_back(p.id);
  }
  // When nothing matches, the error says the sharing is by link or group, and no request is sent.
  if (candidates.empty()) return fail(AppError::invalid_input(no_own_permission_text()));
  return delete_permissions(client, file_id, candidates);
}

Result<DeleteResult> delete_drive_files(const DriveClient& client,
                                        const std::filesystem::path& thumbs_dir,
                                        const std::vector<std::string>& file_ids, bool permanent) {
  // An empty list returns an empty result without any request.
  if (file_ids.empty()) return DeleteResult{};
  const std::vector<std::string>& ids = file_ids;
  std::mutex refused_mutex;
  std::set<std::string> refused_for_role;
  DeleteResult result = run_removals(
      client, thumbs_dir, ids, [&](const DriveClient& c, const std::string& id) -> Status {
        auto done = delete_drive_item(c, id, permanent);
        // Only permanent deletes are noted, and only when is_delete_refused_for_role accepts the
        // error; the set is filled under its own mutex.
        if (!done && permanent && is_delete_refused_for_role(done.error())) {
          std::lock_guard lock(refused_mutex);
          refused_for_role.insert(id);
        }
        return done;
      });
  if (!refused_for_role.empty()) {
    result.trashInstead.emplace();
    // In the order the failures were listed.
    for (const std::string& failure : result.failed) {
      const std::string id = failure.substr(0, failure.find(':'));
      if (refused_for_role.contains(id)) result.trashInstead->push_back(id);
    }
  }
  return result;
}

bool is_delete_refused_for_role(const AppError& error) {
  // Only a Drive 403 with one of these three reasons counts as a refusal for the user's role.
  if (!error.is(AppError::Kind::DriveApi) || error.status() != 403) return false;
  const std::string& reason = error.reason();
  return reason == "insufficientFilePermissions" || reason == "cannotDeleteFile" ||
         reason == "teamDriveFileDeletionNotAllowed";
}

Result<DeleteResult> remove_own_permissions(const DriveClient& client,
                                            const std::filesystem::path& thumbs_dir,
                                            const std::vector<std::string>& file_ids,
                                            const std::optional<std::string>& user_email) {
  if (file_ids.empty()) return DeleteResult{};
  // Whose access goes is decided by the token's own account, never by the
  // caller: a stale or forged address would take a collaborator's access.
  AboutWire about = TV_TRY(read_drive_about(client));
  std::string email;
  if (about.user && about.user->emailAddress)
    email = std::string(utf8::trim_white_space(*about.user->emailAddress));
  // Without an address, nothing is removed and an auth error is returned.
  if (email.empty()) return fail(AppError::auth(std::string(kUnknownAccountEmailText)));
  if (user_email) {
    const std::string_view given = utf8::trim_white_space(*user_email);
    // A given address counts only when it is not blank; it is compared without regard to case, and
    // a different one refuses the whole call.
    if (!given.empty() && utf8::lowercase(given) != utf8::lowercase(email))
      return fail(AppError::invalid_input(fmt::format(kOtherAccountEmailText, given)));
  }
  return run_removals(client, thumbs_dir, file_ids,
                      [email](const DriveClient& c, const std::string& id) {
                        return remove_own_item_permissions(c, id, email);
                      });
}

}  // namespace tessavon
