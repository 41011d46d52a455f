// Readers of Drive's response bodies.
#include "base/json_record.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/wire_record.hpp"

namespace tessavon {

// Each record is a function-local static, built once on the first call and then returned by
// reference for the rest of the program. Overloads are told apart only by the std::type_identity
// tag, so adding a wire type means adding one more overload of this shape.
const json::Record<ShortcutDetailsWire>& json_record(std::type_identity<ShortcutDetailsWire>) {
  static const auto record = json::Record<ShortcutDetailsWire>("ShortcutDetailsWire")
                                 .optional("targetId", &ShortcutDetailsWire::targetId)
                                 .optional("targetMimeType", &ShortcutDetailsWire::targetMimeType);
  return record;
}

// Each of the three permission flags is marked optional, so an answer that omits one still
// decodes.
const json::Record<CapabilitiesWire>& json_record(std::type_identity<CapabilitiesWire>) {
  static const auto record = json::Record<CapabilitiesWire>("CapabilitiesWire")
                                 .optional("canAddChildren", &CapabilitiesWire::canAddChildren)
                                 .optional("canDelete", &CapabilitiesWire::canDelete)
                                 .optional("canTrash", &CapabilitiesWire::canTrash);
  return record;
}

// Only id and name are marked required; every other key is optional, since an answer carries only
// the fields its request asked for. The nested shortcutDetails and capabilities keys hold the
// types described by the two records above.
const json::Record<DriveFileWire>& json_record(std::type_identity<DriveFileWire>) {
  static const auto record = json::Record<DriveFileWire>("DriveFileWire")
                                 .required("id", &DriveFileWire::id)
                                 .required("name", &DriveFileWire::name)
                                 .optional("mimeType", &DriveFileWire::mimeType)
                                 .optional("size", &DriveFileWire::size)
                                 .optional("modifiedTime", &DriveFileWire::modifiedTime)
                                 .optional("md5Checksum", &DriveFileWire::md5Checksum)
                                 .optional("sha256Checksum", &DriveFileWire::sha256Checksum)
                                 .optional("thumbnailLink", &DriveFileWire::thumbnailLink)
                                 .optional("parents", &DriveFileWire::parents)
                                 .optional("shortcutDetails", &DriveFileWire::shortcutDetails)
                                 .optional("capabilities", &DriveFileWire::capabilities)
                                 .optional("driveId", &DriveFileWire::driveId);
  return record;
}

// nextPageToken is optional because the last page has none; the listing loops treat an absent or
// empty token as the end.
const json::Record<DriveListWire>& json_record(std::type_identity<DriveListWire>) {
  static const auto record = json::Record<DriveListWire>("DriveListWire")
                                 .required("files", &DriveListWire::files)
                                 .optional("nextPageToken", &DriveListWire::nextPageToken);
  return record;
}

// createdTime is the only time a shared drive gives; the listing puts it in the row's
// modifiedTime.
const json::Record<SharedDriveWire>& json_record(std::type_identity<SharedDriveWire>) {
  static const auto record = json::Record<SharedDriveWire>("SharedDriveWire")
                                 .required("id", &SharedDriveWire::id)
                                 .required("name", &SharedDriveWire::name)
                                 .optional("createdTime", &SharedDriveWire::createdTime);
  return record;
}

// The key is "drives", not "files", because this record reads the /drives endpoint's answer.
const json::Record<SharedDriveListWire>& json_record(std::type_identity<SharedDriveListWire>) {
  static const auto record = json::Record<SharedDriveListWire>("SharedDriveListWire")
                                 .required("drives", &SharedDriveListWire::drives)
                                 .optional("nextPageToken", &SharedDriveListWire::nextPageToken);
  return record;
}

// The array form may leave out the last two values.
const json::Record<PermissionWire>& json_record(std::type_identity<PermissionWire>) {
  static const auto record = json::Record<PermissionWire>("PermissionWire")
                                 .required("id", &PermissionWire::id)
                                 .required("type", &PermissionWire::type)
                                 .defaulted("emailAddress", &PermissionWire::emailAddress)
                                 .defaulted("role", &PermissionWire::role);
  return record;
}

// The permission list has no page token in this record, so only the first page it answers is read.
const json::Record<PermissionListWire>& json_record(std::type_identity<PermissionListWire>) {
  static const auto record = json::Record<PermissionListWire>("PermissionListWire")
                                 .required("permissions", &PermissionListWire::permissions);
  return record;
}

// The four readers below each fix one instantiation of read_wire_record behind a plain function,
// so callers can pass them to read_json_body. A failed decode comes back as the error string.
std::expected<DriveFileWire, std::string> read_drive_file_wire(std::string_view body) {
  return read_wire_record<DriveFileWire>(body);
}
std::expected<DriveListWire, std::string> read_drive_list_wire(std::string_view body) {
  return read_wire_record<DriveListWire>(body);
}
std::expected<SharedDriveListWire, std::string> read_shared_drive_list_wire(std::string_view body) {
  return read_wire_record<SharedDriveListWire>(body);
}
std::expected<PermissionListWire, std::string> read_permission_list_wire(std::string_view body) {
  return read_wire_record<PermissionListWire>(body);
}

}  // namespace tessavon
