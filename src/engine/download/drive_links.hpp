// Downloads from pasted text: Drive share links, links to Google Docs files
// and bare Drive ids, separated by blanks, line breaks, commas or semicolons
// and possibly wrapped in quotes or brackets. Every id is looked up on Drive
// (with the resource key its link carried) before anything is queued; then
// all of them are queued together as if chosen in the Drive browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "engine/engine.hpp"

namespace tessavon {

inline constexpr std::string_view kNoDriveLinkText =
    "Không nhận diện được link hoặc ID Google Drive hợp lệ.";

// One recognised id with the resource key of its link.
struct DriveLinkRef {
  std::string fileId;
  std::optional<std::string> resourceKey;

  bool operator==(const DriveLinkRef&) const = default;
};

// The ids in `text`, in the order they first occur, each once. An id comes
// from an http(s) link on a host ending with google.com or
// googleusercontent.com (the first "id" query value, else a /d/{id} or
// /folders/{id} path pair; at least 10 characters), or stands bare (at least
// 15 characters); at most 128 characters of ASCII letters, digits, "-", "_".
std::vector<DriveLinkRef> parse_drive_links(std::string_view text);

// The message that replaces Drive's 403 or 404 for a pasted id.
std::string link_access_error_text(std::string_view file_id);

// Parses, looks every id up (one after another; the first failure ends the
// call with nothing queued: 403 and 404 become the access message, other
// errors pass unchanged), then queues all items into `target_dir`.
Result<std::vector<TransferTask>> enqueue_download_from_links(
    TransferEngine& engine, const DriveClient& drive, std::string_view raw_input,
    const std::optional<std::string>& target_dir);

}  // namespace tessavon
