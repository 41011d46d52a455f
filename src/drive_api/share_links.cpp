/*
 * Makes a Drive item readable by anyone with its link and returns that link. create_share_link
 * posts the permission with the role narrowed by share_role. It then reads the item's metadata,
 * which the first record description decodes. share_url chooses the link from that metadata, and
 * the second description writes the result.
 */
#include "drive_api/share_links.hpp"

#include <fmt/format.h>

#include "base/json_record.hpp"
#include "base/utf8.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/file_fields.hpp"

namespace tessavon {

const json::Record<ShareLinkMetaWire>& json_record(std::type_identity<ShareLinkMetaWire>) {
  static const auto record = json::Record<ShareLinkMetaWire>("ShareLinkMetaWire")
                                 .required("id", &ShareLinkMetaWire::id)
                                 .required("name", &ShareLinkMetaWire::name)
                                 .optional("mimeType", &ShareLinkMetaWire::mimeType)
                                 .optional("webViewLink", &ShareLinkMetaWire::webViewLink);
  return record;
}

std::expected<ShareLinkMetaWire, std::string> read_share_link_meta_wire(std::string_view body) {
  return read_wire_record<ShareLinkMetaWire>(body);
}

const json::Record<ShareLink>& json_record(std::type_identity<ShareLink>) {
  static const auto record = json::Record<ShareLink>("ShareLink")
                                 .required("fileId", &ShareLink::fileId)
                                 .required("name", &ShareLink::name)
                                 .required("url", &ShareLink::url);
  return record;
}

std::string share_role(std::string_view role) {
  // Any other value becomes reader, including an empty one or a different case such as "Writer".
  return role == "writer" ? "writer" : "reader";
}

std::string share_url(const ShareLinkMetaWire& meta) {
  // A link of only white space counts as missing; a non-blank link is returned untrimmed.
  if (meta.webViewLink && !utf8::trim_white_space(*meta.webViewLink).empty())
    return *meta.webViewLink;
  // A folder gets the folder prefix, the id and ?usp=sharing; any other or missing MIME type gets
  // the file prefix, the id and /view?usp=sharing.
  if (meta.mimeType && *meta.mimeType == kFolderMimeType)
    return fmt::format("{}{}?usp=sharing", kDriveFolderLinkPrefix, meta.id);
  return fmt::format("{}{}/view?usp=sharing", kDriveFileLinkPrefix, meta.id);
}

Result<ShareLink> create_share_link(const DriveClient& client, std::string_view file_id,
                                    std::string_view role, std::stop_token stop) {
  // The id goes into the URL path, so a rejected id returns before any request is sent.
  TV_CHECK(validate_drive_id(file_id));

  DriveRequest permission;
  permission.method = "POST";
  permission.url =
      fmt::format("{}/files/{}/permissions?supportsAllDrives=true", client.api_base, file_id);
  // The sorted object writes role before type, the order Drive is sent.
  permission.json_body = nlohmann::json{{"role", share_role(role)}, {"type", "anyone"}};
  TV_CHECK(send_drive_request(client, permission, stop));

  // The permission is already posted here, so a failed read returns the error with the item left
  // public.
  ShareLinkMetaWire wire = TV_TRY(read_file_fields<ShareLinkMetaWire>(
      client, file_id, "id,name,mimeType,webViewLink", std::move(stop)));
  std::string url = share_url(wire);
  // fileId is the caller's id, while the url may have been built from the id Drive answered with.
  return ShareLink{std::string(file_id), std::move(wire.name), std::move(url)};
}

}  // namespace tessavon
