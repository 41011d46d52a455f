#include "drive_api/drive_file.hpp"

#include <limits>

namespace tessavon {

std::optional<std::uint64_t> parse_drive_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(ch - '0');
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
    file.mimeType = std::string(kDefaultMimeType);
  }
  file.size = wire.size ? parse_drive_u64(*wire.size).value_or(0) : 0;
  file.modifiedTime = std::move(wire.modifiedTime);
  file.md5Checksum = std::move(wire.md5Checksum);
  file.sha256Checksum = std::move(wire.sha256Checksum);
  file.thumbnailLink = std::move(wire.thumbnailLink);
  if (wire.parents) file.parents = std::move(*wire.parents);
  return file;
}

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

nlohmann::ordered_json serialize_drive_file_parents(const DriveFile& file) {
  auto parents = nlohmann::ordered_json::array();
  for (const auto& parent : file.parents) parents.push_back(parent);
  return parents;
}

nlohmann::ordered_json serialize_drive_file(const DriveFile& file) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = file.id;
  out["name"] = file.name;
  out["mimeType"] = file.mimeType;
  out["size"] = file.size;
  out["modifiedTime"] = optional_text(file.modifiedTime);
  out["md5Checksum"] = optional_text(file.md5Checksum);
  // Only when Drive gave it, so records of folders and documents stay as they were.
  if (file.sha256Checksum) out["sha256Checksum"] = *file.sha256Checksum;
  out["thumbnailLink"] = optional_text(file.thumbnailLink);
  out["isFolder"] = file.isFolder;
  out["parents"] = serialize_drive_file_parents(file);
  return out;
}

std::string drive_file_json(const DriveFile& file) {
  return dump(serialize_drive_file(file));
}

std::string drive_files_json(const std::vector<DriveFile>& files) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& file : files) list.push_back(serialize_drive_file(file));
  return dump(list);
}

}  // namespace tessavon
