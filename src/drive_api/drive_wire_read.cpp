// Readers of Drive's response bodies.
#include "drive_api/drive_file.hpp"
#include "drive_api/record_reader.hpp"

namespace tessavon {

using nlohmann::json;
using record::Read;
using record::Record;

namespace {

// Elements of files, drives and permissions must be objects or arrays.
Read<const json*> element(const json& value, std::string_view name) {
  if (!value.is_object() && !value.is_array())
    return std::unexpected("invalid type: " + record::describe(value) + ", expected " +
                           std::string(name));
  return &value;
}

Read<DriveFileWire> file_wire(const json& value) {
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct DriveFileWire", 8));
  DriveFileWire w;
  TV_READ_INTO(w.id, r.text(0, "id"));
  TV_READ_INTO(w.name, r.text(1, "name"));
  TV_READ_INTO(w.mimeType, r.optional_text(2, "mimeType"));
  TV_READ_INTO(w.size, r.optional_text(3, "size"));
  TV_READ_INTO(w.modifiedTime, r.optional_text(4, "modifiedTime"));
  TV_READ_INTO(w.md5Checksum, r.optional_text(5, "md5Checksum"));
  TV_READ_INTO(w.thumbnailLink, r.optional_text(6, "thumbnailLink"));
  TV_READ_INTO(w.parents, r.optional_texts(7, "parents"));
  return w;
}

Read<DriveFileWire> file_element(const json& value) {
  const json* v = nullptr;
  TV_READ_INTO(v, element(value, "struct DriveFileWire"));
  return file_wire(*v);
}

Read<SharedDriveWire> shared_drive_element(const json& value) {
  const json* v = nullptr;
  TV_READ_INTO(v, element(value, "struct SharedDriveWire"));
  Record r;
  TV_READ_INTO(r, Record::open(*v, "struct SharedDriveWire", 3));
  SharedDriveWire w;
  TV_READ_INTO(w.id, r.text(0, "id"));
  TV_READ_INTO(w.name, r.text(1, "name"));
  TV_READ_INTO(w.createdTime, r.optional_text(2, "createdTime"));
  return w;
}

Read<PermissionWire> permission_element(const json& value) {
  const json* v = nullptr;
  TV_READ_INTO(v, element(value, "struct PermissionWire"));
  Record r;
  TV_READ_INTO(r, Record::open(*v, "struct PermissionWire", 4, 2));
  PermissionWire w;
  TV_READ_INTO(w.id, r.text(0, "id"));
  TV_READ_INTO(w.type, r.text(1, "type"));
  TV_READ_INTO(w.emailAddress, r.optional_text(2, "emailAddress"));
  TV_READ_INTO(w.role, r.optional_text(3, "role"));
  return w;
}

}  // namespace

std::expected<DriveFileWire, std::string> read_drive_file_wire(std::string_view body) {
  json value;
  TV_READ_INTO(value, record::parse_strict(body));
  return file_wire(value);
}

std::expected<DriveListWire, std::string> read_drive_list_wire(std::string_view body) {
  json value;
  TV_READ_INTO(value, record::parse_strict(body));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct DriveListWire", 2));
  DriveListWire w;
  const json* files = nullptr;
  TV_READ_INTO(files, r.required(0, "files"));
  TV_READ_INTO(w.files, record::read_list<DriveFileWire>(*files, file_element));
  TV_READ_INTO(w.nextPageToken, r.optional_text(1, "nextPageToken"));
  return w;
}

std::expected<SharedDriveListWire, std::string> read_shared_drive_list_wire(
    std::string_view body) {
  json value;
  TV_READ_INTO(value, record::parse_strict(body));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct SharedDriveListWire", 2));
  SharedDriveListWire w;
  const json* drives = nullptr;
  TV_READ_INTO(drives, r.required(0, "drives"));
  TV_READ_INTO(w.drives, record::read_list<SharedDriveWire>(*drives, shared_drive_element));
  TV_READ_INTO(w.nextPageToken, r.optional_text(1, "nextPageToken"));
  return w;
}

std::expected<PermissionListWire, std::string> read_permission_list_wire(std::string_view body) {
  json value;
  TV_READ_INTO(value, record::parse_strict(body));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct PermissionListWire", 1));
  PermissionListWire w;
  const json* permissions = nullptr;
  TV_READ_INTO(permissions, r.required(0, "permissions"));
  TV_READ_INTO(w.permissions, record::read_list<PermissionWire>(*permissions, permission_element));
  return w;
}

}  // namespace tessavon
