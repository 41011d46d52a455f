// The two batch commands that take items away: delete_drive_files (to the
// trash, or for good) and remove_shared_drive_files (the user's own
// permissions on items others shared). Items run through run_item_batch; an
// item that fails is listed and does not stop the others. Every item dealt
// with loses its thumbnail cache entry, and the folder cache is emptied once
// when at least one was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

// The public web host of Drive, where a user manages sharing.
inline constexpr std::string_view kDriveWebHost = "drive.google.com";
inline constexpr std::string_view kUnknownAccountEmailText =
    "Không xác định được email tài khoản Google hiện tại.";
// {} is the address the call named.
inline constexpr std::string_view kOtherAccountEmailText =
    "Email {} không phải tài khoản Google đang đăng nhập; không gỡ quyền truy cập nào.";

struct DeleteResult {
  std::vector<std::string> deletedIds;  // completion order
  std::vector<std::string> failed;      // "{id}: {message}", completion order
  // Items Drive would not delete for good because the user's role may not
  // (a shared drive's contributor): they are in `failed` too, and may go to
  // the trash instead. Left out when none.
  std::optional<std::vector<std::string>> trashInstead;
};

// Whether Drive refused a permanent delete for the user's role.
bool is_delete_refused_for_role(const AppError& error);

// {"deletedIds":[...],"failed":[...]} and "trashInstead" when any, compact.
const json::Record<DeleteResult>& json_record(std::type_identity<DeleteResult>);
std::string delete_result_json(const DeleteResult& result);

// "{id}: " and the error's display text (without the causes).
std::string item_failure_text(std::string_view id, const AppError& error);

// A permission id that goes into a URL path: ASCII letters, digits, "-" and
// "_", at least one.
Status validate_permission_id(std::string_view permission_id);

// Deletes these permissions of `file_id`, in order. The ids come from Drive's
// answer and go into the path as they are, so all are checked before the
// first is deleted.
Status delete_permissions(const DriveClient& client, std::string_view file_id,
                          const std::vector<std::string>& permission_ids);

// PATCH {"trashed":true}, or DELETE when `permanent`.
Status delete_drive_item(const DriveClient& client, std::string_view file_id, bool permanent);

// Deletes the permissions of `file_id` that name `email` (ignoring ASCII
// case and surrounding white space) and are not the owner's. Fails with one
// of the two sharing texts when Drive refuses the listing (403) or lists no
// such permission.
Status remove_own_item_permissions(const DriveClient& client, std::string_view file_id,
                                   std::string_view email);

Result<DeleteResult> delete_drive_files(const DriveClient& client,
                                        const std::filesystem::path& thumbs_dir,
                                        const std::vector<std::string>& file_ids, bool permanent);

// The account e-mail is always the about record's (the token's own account);
// a `user_email` that is not blank and names another address (ignoring case
// and surrounding white space) refuses the whole call before any item.
Result<DeleteResult> remove_own_permissions(const DriveClient& client,
                                            const std::filesystem::path& thumbs_dir,
                                            const std::vector<std::string>& file_ids,
                                            const std::optional<std::string>& user_email);

}  // namespace tessavon
