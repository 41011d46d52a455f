/*
 * Converts Drive's wire record for an item into the DriveFile the rest of the program uses, and
 * writes DriveFile values as JSON. drive_file_from_wire parses the size text with parse_drive_u64,
 * fills defaults for missing fields and lets a shortcut take on its target's id and kind.
 * json_record fixes the key order and absence rules that drive_file_json and drive_files_json
 * follow.
 */
#include "drive_api/drive_file.hpp"

#include <limits>

namespace tessavon {

std::optional<std::uint64_t> parse_drive_u64(std::string_view text) {
  // A single "+" is stripped first and then fails the empty check, so "+" alone is absent.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(ch - '0');
    // The check runs before multiplying. For "18446744073709551616" the last step has value
    // 1844674407370955161 and digit 6, and (max - 6) / 10 = 1844674407370955160, so the text is
    // refused; with digit 5 it passes.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

DriveFile drive_file_from_wire(DriveFileWire wire) {
  DriveFile file;
  file.id = std::move(wire.id);
  file.name = std::move(wire.name);
  if (wire.mimeType) {
    file.isFolder = *wire.mimeType == kFolderMimeType;
    file.mimeType = std::move(*wire.mimeType);
  } else {
    // With no mimeType, isFolder stays false and the item is treated as opaque bytes.
    file.mimeType = std::string(kDefaultMimeType);
  }
  // Absent, malformed or overflowing size text becomes 0.
  file.size = wire.size ? parse_drive_u64(*wire.size).value_or(0) : 0;
  file.modifiedTime = std::move(wire.modifiedTime);
  file.md5Checksum = std::move(wire.md5Checksum);
  file.sha256Checksum = std::move(wire.sha256Checksum);
  file.thumbnailLink = std::move(wire.thumbnailLink);
  if (wire.parents) file.parents = std::move(*wire.parents);
  // A shortcut without a targetId keeps the shortcut type. So does one with a targetId but no
  // targetMimeType, and its isFolder stays false.
  if (file.mimeType == kShortcutMimeType && wire.shortcutDetails &&
      wire.shortcutDetails->targetId) {
    file.shortcutTargetId = std::move(wire.shortcutDetails->targetId);
    if (wire.shortcutDetails->targetMimeType) {
      file.mimeType = std::move(*wire.shortcutDetails->targetMimeType);
      file.isFolder = file.mimeType == kFolderMimeType;
    }
  }
  if (wire.capabilities) {
    file.canAddChildren = wire.capabilities->canAddChildren;
    file.canDelete = wire.capabilities->canDelete;
    file.canTrash = wire.capabilities->canTrash;
  }
  file.driveId = std::move(wire.driveId);
  return file;
}

const json::Record<DriveFile>& json_record(std::type_identity<DriveFile>) {
  // The record is built once on first use; the static keeps it alive for the returned reference.
  static const auto record =
      json::Record<DriveFile>("DriveFile")
          .required("id", &DriveFile::id)
          .required("name", &DriveFile::name)
          .required("mimeType", &DriveFile::mimeType)
          .required("size", &DriveFile::size)
          .optional("modifiedTime", &DriveFile::modifiedTime)
          .optional("md5Checksum", &DriveFile::md5Checksum)
          .optional("sha256Checksum", &DriveFile::sha256Checksum, json::WhenAbsent::Omit)
          .optional("thumbnailLink", &DriveFile::thumbnailLink)
          .required("isFolder", &DriveFile::isFolder)
          .required("parents", &DriveFile::parents)
          .optional("shortcutTargetId", &DriveFile::shortcutTargetId, json::WhenAbsent::Omit)
          .optional("canAddChildren", &DriveFile::canAddChildren, json::WhenAbsent::Omit)
          .optional("canDelete", &DriveFile::canDelete, json::WhenAbsent::Omit)
          .optional("canTrash", &DriveFile::canTrash, json::WhenAbsent::Omit)
          .optional("driveId", &DriveFile::driveId, json::WhenAbsent::Omit);
  return record;
}

std::string drive_file_json(const DriveFile& file) {
  return json::write_json(file);
}

std::string drive_files_json(const std::vector<DriveFile>& files) {
  return json::write_json(files);
}

}  // namespace tessavon
