/*
 * Checks Drive ids in layers. validate_drive_id applies the alphabet and length rule, and
 * validate_item_id adds the refusal of special folder ids for single-item changes. For ids
 * arriving from commands, validate_file_id trims them, and checked_file_id and checked_item_id
 * build on it.
 */
#include "drive_api/drive_ids.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace tessavon {

namespace {

// The alphabet is ASCII only, so this byte limit is also a character limit.
constexpr std::size_t kMaxDriveIdBytes = 128;

bool in_id_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool all_in_id_alphabet(std::string_view id) {
  return std::all_of(id.begin(), id.end(), in_id_alphabet);
}

}  // namespace

Status validate_drive_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxDriveIdBytes || !all_in_id_alphabet(id))
    return fail(AppError::invalid_input("ID Google Drive không hợp lệ: " + std::string(id)));
  return {};
}

bool is_special_folder_id(std::string_view id) {
  return id == "root" || id == "trash" || id == "shared-with-me" || id == "shared-drives";
}

namespace {

Status validate_item_id_if_special(std::string_view id) {
  if (is_special_folder_id(id))
    return fail(AppError::invalid_input("ID Google Drive không hợp lệ: " + std::string(id)));
  return {};
}

}  // namespace

Status validate_item_id(std::string_view id) {
  // The special-id check runs first; both refusals give the same text.
  TV_CHECK(validate_item_id_if_special(id));
  return validate_drive_id(id);
}

Result<std::string> validate_file_id(std::string_view id) {
  std::string_view trimmed = utf8::trim_white_space(id);
  // No length bound applies here; checked_file_id adds the 128-byte limit after trimming.
  if (trimmed.empty() || !all_in_id_alphabet(trimmed))
    return fail(AppError::invalid_input("ID tệp Google Drive không hợp lệ."));
  return std::string(trimmed);
}

Result<std::string> checked_file_id(std::string_view id) {
  std::string trimmed = TV_TRY(validate_file_id(id));
  if (trimmed.size() > kMaxDriveIdBytes)
    return fail(AppError::invalid_input("ID Google Drive không hợp lệ: " + trimmed));
  return trimmed;
}

Result<std::string> checked_item_id(std::string_view id) {
  std::string trimmed = TV_TRY(checked_file_id(id));
  // The check runs on the trimmed id, so " root " is refused just like "root".
  TV_CHECK(validate_item_id_if_special(trimmed));
  return trimmed;
}

}  // namespace tessavon
