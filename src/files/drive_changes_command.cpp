/*
 * Reads Drive's changes since a caller's token or, without one, answers no changes and a fresh
 * start token for the next call.
 */
#include "files/drive_changes_command.hpp"

namespace tessavon {

Result<DriveChangeList> list_drive_changes(const DriveClient& client,
                                           const std::optional<std::string>& since_token) {
  if (!since_token) return DriveChangeList{{}, TV_TRY(get_start_page_token(client, std::nullopt))};
  auto changes = list_changes_since(client, *since_token, std::nullopt);
  if (!changes) {
    // An expired token becomes invalid input telling the caller to start over; any other error
    // passes on unchanged.
    if (is_expired_change_token(changes.error()))
      return fail(AppError::invalid_input(
          "Google Drive không còn nhận mã thay đổi này; hãy gọi lại không có sinceToken để lấy "
          "mã mới."));
    return fail(std::move(changes.error()));
  }
  return DriveChangeList{std::move(changes->changes), std::move(changes->nextToken)};
}

}  // namespace tessavon
