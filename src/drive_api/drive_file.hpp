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
inline constexpr std::string_view kShortcutMimeType = "application/vnd.google-apps.shortcut";

// The fields of an item a DriveFile is made from. A macro so that the
// listing's, the single item's and the change feed's field masks are joined
// from it at compile time: an item read through any of them makes the same row.
#define TESSAVON_DRIVE_FILE_FIELDS                                                       \
  "id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,thumbnailLink,parents," \
  "shortcutDetails,capabilities(canAddChildren,canDelete,canTrash),driveId"

// What a shortcut points to.
struct ShortcutDetailsWire {
  std::optional<std::string> targetId;
  std::optional<std::string> targetMimeType;
};

// What the signed-in user may do with an item (the few the program asks for).
struct CapabilitiesWire {
  std::optional<bool> canAddChildren;
  std::optional<bool> canDelete;
  std::optional<bool> canTrash;
};

// Read from the fields of files.list, files.get and changes.list alike.
const json::Record<ShortcutDetailsWire>& json_record(std::type_identity<ShortcutDetailsWire>);
const json::Record<CapabilitiesWire>& json_record(std::type_identity<CapabilitiesWire>);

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
  std::optional<ShortcutDetailsWire> shortcutDetails;
  std::optional<CapabilitiesWire> capabilities;
  std::optional<std::string> driveId;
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
  // A shortcut is listed as its target's kind: mimeType and isFolder are the
  // target's, and these name the target (left out for other items).
  std::optional<std::string> shortcutTargetId;
  // The capabilities Drive gave (left out when it gave none): a folder the
  // user may not add to refuses uploads, an item the user may not delete is
  // offered the trash instead.
  std::optional<bool> canAddChildren;
  std::optional<bool> canDelete;
  std::optional<bool> canTrash;
  // The shared drive holding the item (left out in My Drive).
  std::optional<std::string> driveId;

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

// Takes the wire record over; never fails (unusable sizes become 0). A
// shortcut with a target takes its target's kind.
DriveFile drive_file_from_wire(DriveFileWire wire);

// One DriveFile as a JSON object, keys in declaration order, absent values as
// null but for sha256Checksum, which is left out when absent (records of
// folders and documents keep the form they had before Drive gave it).
const json::Record<DriveFile>& json_record(std::type_identity<DriveFile>);
// The compact text of one file or of a list, as commands answer them.
std::string drive_file_json(const DriveFile& file);
std::string drive_files_json(const std::vector<DriveFile>& files);

}  // namespace tessavon
