// Drive items: the wire records read from Drive's answers and the one record
// the rest of the program works with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"

namespace tessavon {

inline constexpr std::string_view kFolderMimeType = "application/vnd.google-apps.folder";
inline constexpr std::string_view kDefaultMimeType = "application/octet-stream";

// One file as Drive returns it.
struct DriveFileWire {
  std::string id;
  std::string name;
  std::optional<std::string> mimeType;
  std::optional<std::string> size;  // decimal digits
  std::optional<std::string> modifiedTime;
  std::optional<std::string> md5Checksum;
  std::optional<std::string> sha256Checksum;
  std::optional<std::string> thumbnailLink;
  std::optional<std::vector<std::string>> parents;
};

// One page of files.list.
struct DriveListWire {
  std::vector<DriveFileWire> files;
  std::optional<std::string> nextPageToken;
};

struct SharedDriveWire {
  std::string id;
  std::string name;
  std::optional<std::string> createdTime;
};

// One page of drives.list.
struct SharedDriveListWire {
  std::vector<SharedDriveWire> drives;
  std::optional<std::string> nextPageToken;
};

struct PermissionWire {
  std::string id;
  std::string type;
  std::optional<std::string> emailAddress;
  std::optional<std::string> role;
};

struct PermissionListWire {
  std::vector<PermissionWire> permissions;
};

// A Drive item as the interface and the engine see it. Written as JSON,
// never read from JSON.
struct DriveFile {
  std::string id;
  std::string name;
  std::string mimeType;
  std::uint64_t size = 0;
  std::optional<std::string> modifiedTime;
  std::optional<std::string> md5Checksum;
  // Given for files with binary content, except some very old ones.
  std::optional<std::string> sha256Checksum;
  std::optional<std::string> thumbnailLink;
  bool isFolder = false;
  std::vector<std::string> parents;

  bool operator==(const DriveFile&) const = default;
};

// Readers of complete response bodies. A failure is the JSON reader's message
// ("missing field `id`", "duplicate field `id`", "invalid length 2, expected
// struct DriveFileWire with 9 elements", ...); the request procedure turns it
// into an Http error of the decode kind.
std::expected<DriveFileWire, std::string> read_drive_file_wire(std::string_view body);
std::expected<DriveListWire, std::string> read_drive_list_wire(std::string_view body);
std::expected<SharedDriveListWire, std::string> read_shared_drive_list_wire(std::string_view body);
std::expected<PermissionListWire, std::string> read_permission_list_wire(std::string_view body);

// Reads Drive's decimal size text: an optional leading "+", then digits only,
// at most 2^64 - 1. Anything else is absent.
std::optional<std::uint64_t> parse_drive_u64(std::string_view text);

// Takes the wire record over; never fails (unusable sizes become 0).
DriveFile drive_file_from_wire(DriveFileWire wire);

// One DriveFile as a JSON object, keys in declaration order, absent values as
// null but for sha256Checksum, which is left out when absent (records of
// folders and documents keep the form they had before Drive gave it).
const json::Record<DriveFile>& json_record(std::type_identity<DriveFile>);
// The compact text of one file or of a list, as commands answer them.
std::string drive_file_json(const DriveFile& file);
std::string drive_files_json(const std::vector<DriveFile>& files);

}  // namespace tessavon
