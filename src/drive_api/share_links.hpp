// A public link to one Drive item: a permission for anyone with the link,
// then the item's web link.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

// The fallback links when Drive reports no web link.
inline constexpr std::string_view kDriveFolderLinkPrefix =
    "https://drive.google.com/drive/folders/";
inline constexpr std::string_view kDriveFileLinkPrefix = "https://drive.google.com/file/d/";

struct ShareLinkMetaWire {
  std::string id;
  std::string name;
  std::optional<std::string> mimeType;
  std::optional<std::string> webViewLink;
};

std::expected<ShareLinkMetaWire, std::string> read_share_link_meta_wire(std::string_view body);

struct ShareLink {
  std::string fileId;  // the id the caller gave
  std::string name;    // Drive's name of the item
  std::string url;

  bool operator==(const ShareLink&) const = default;
};

// Keys fileId, name, url in that order.
const json::Record<ShareLink>& json_record(std::type_identity<ShareLink>);

// The role sent: "writer" exactly when `role` is "writer", else "reader".
std::string share_role(std::string_view role);

// The link answered: webViewLink as Drive sent it when not blank, else the
// folder or file link built from the answer's id.
std::string share_url(const ShareLinkMetaWire& meta);

// POST {api_base}/files/{id}/permissions {"role":..,"type":"anyone"}, then
// GET the id, name, MIME type and web link. A failed read leaves the
// permission in place.
Result<ShareLink> create_share_link(const DriveClient& client, std::string_view file_id,
                                    std::string_view role, std::stop_token stop = {});

}  // namespace tessavon
