// What a Drive item holds, told by its MIME type: bytes of its own, or a
// folder, a Google Docs/Sheets/Slides/... file (no bytes; exported, never
// given a new revision of local bytes) or a shortcut (no content at all).
#pragma once

#include <string_view>

namespace tessavon {

enum class DriveContentKind { Binary, Folder, GoogleFile, Shortcut };

inline DriveContentKind drive_content_kind(std::string_view mime_type) {
  constexpr std::string_view kGooglePrefix = "application/vnd.google-apps.";
  if (!mime_type.starts_with(kGooglePrefix)) return DriveContentKind::Binary;
  const std::string_view kind = mime_type.substr(kGooglePrefix.size());
  if (kind == "folder") return DriveContentKind::Folder;
  if (kind == "shortcut") return DriveContentKind::Shortcut;
  return DriveContentKind::GoogleFile;
}

}  // namespace tessavon
