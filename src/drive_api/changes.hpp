// Drive's change feed: a start token taken now, and every change since a
// token, read page by page until Drive gives the token for next time. A
// token Drive no longer honours (404 or 410, or 400 "invalid" about the
// pageToken parameter) is told apart, so a caller can fall back to listing
// what it needs instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

// What a change says of its item, as Drive has it now.
struct ChangedFile {
  std::string id;
  std::string name;
  std::string mimeType;
  std::optional<std::uint64_t> size;  // files with bytes of their own only
  std::optional<std::string> md5Checksum;
  std::optional<std::string> modifiedTime;
  std::optional<std::string> version;
  std::vector<std::string> parents;
  bool trashed = false;
  std::optional<std::string> driveId;

  bool operator==(const ChangedFile&) const = default;
};
const json::Record<ChangedFile>& json_record(std::type_identity<ChangedFile>);

// One change: the item's id, whether it is gone for good (or out of reach),
// and when absent that, the item: as Drive has it, and as a folder's listing
// shows it (a shortcut as its target's kind), so a page showing the folder
// can mend its rows without listing it again.
struct DriveChangeEntry {
  std::string fileId;
  bool removed = false;
  std::optional<std::string> time;
  std::optional<ChangedFile> file;
  std::optional<DriveFile> listed;

  bool operator==(const DriveChangeEntry&) const = default;
};
const json::Record<DriveChangeEntry>& json_record(std::type_identity<DriveChangeEntry>);

struct DriveChanges {
  std::vector<DriveChangeEntry> changes;
  std::string nextToken;  // Drive's newStartPageToken: where the next read starts
  unsigned pages = 0;     // changes.list requests it took
};

// The shared drive a feed belongs to; none for the user's own corpus (My
// Drive and whatever else Drive gives it).
using FeedDrive = std::optional<std::string>;

inline constexpr unsigned kChangePageSize = 1000;

Result<std::string> get_start_page_token(const DriveClient& client, const FeedDrive& drive,
                                         std::stop_token stop = {});

// Every change from `token` on, removed items included, all pages. A page
// token given twice fails the call, as a listing does.
Result<DriveChanges> list_changes_since(const DriveClient& client, std::string_view token,
                                        const FeedDrive& drive, std::stop_token stop = {});

// The reason list_changes_since gives Drive's 400 "invalid" when its
// location is the pageToken parameter: Drive says "invalid" of other
// parameters too (a pageSize out of range), and only this one means that
// the token is to be replaced.
inline constexpr std::string_view kReasonRefusedPageToken = "invalid pageToken";

// Drive answers a token it no longer honours with 410 or 404, and one it
// cannot read with 400 "invalid" at the pageToken parameter.
bool is_expired_change_token(const AppError& error);

}  // namespace tessavon
