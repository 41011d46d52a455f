// The metadata of one Drive item by its id, optionally with the resource key
// of a shared link.
#pragma once

#include <optional>
#include <stop_token>
#include <string_view>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

inline constexpr std::string_view kResourceKeysHeader = "X-Goog-Drive-Resource-Keys";
inline constexpr std::string_view kInvalidResourceKeyText =
    "Khóa tài nguyên Google Drive không hợp lệ.";
inline constexpr std::string_view kFileFieldsQuery =
    "?fields=" TESSAVON_DRIVE_FILE_FIELDS "&supportsAllDrives=true";

// A resource key (already trimmed) that may go into the header: ASCII
// letters, digits, "-" and "_" only. It comes from a pasted link, so anything
// else (a CR or LF above all) is an input error, not a header to send.
Status validate_resource_key(std::string_view key);

// GET {api_base}/files/{id} with the file fields. A key that is not blank
// after trimming travels as "X-Goog-Drive-Resource-Keys: {id}/{key}".
Result<DriveFile> get_drive_file(const DriveClient& client, std::string_view file_id,
                                 std::optional<std::string_view> resource_key,
                                 std::stop_token stop = {});

// The file's exportLinks entry for `mime_type`: a download address of the
// export without the size limit of files.export, read with the same token.
// nullopt when Drive names none for that type.
Result<std::optional<std::string>> get_export_link(const DriveClient& client,
                                                   std::string_view file_id,
                                                   std::string_view mime_type,
                                                   std::optional<std::string_view> resource_key,
                                                   std::stop_token stop = {});

// Reads {"exportLinks": {type: address}} and answers the address of `mime_type`.
std::expected<std::optional<std::string>, std::string> read_export_link_wire(
    std::string_view body, std::string_view mime_type);

}  // namespace tessavon
