/*
 * Lists Drive items page by page. Each public entry point turns a folder id, search text or
 * special folder id into a FilesPlan: the query, page size, page cap, log label and whole flag. It
 * then passes the plan to list_files, which follows nextPageToken until there is none, the cap is
 * reached, or a token comes back a second time. Shared drives go instead to list_shared_drives on
 * the /drives endpoint. Both append every page to one vector and report each page number and
 * running count to on_page. A whole plan turns a repeated token into an error, while other plans
 * stop with a warning.
 */
#include "drive_api/listing.hpp"

#include <limits>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/utf8.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_log.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/query_text.hpp"

namespace tessavon {

namespace {

// page_size is held by pointer; every plan built here points it at a string literal.
struct FilesPlan {
  std::string q;
  const char* page_size;
  unsigned page_cap;
  std::string place;  // for the log only; never the user's search text
  // A whole listing fails where another one would end cut short.
  bool whole = false;
};

// A Decode-kind HTTP error with status 0 whose text names how many items had been gathered.
AppError token_given_twice(std::size_t items) {
  return AppError::http(HttpError{
      HttpErrorKind::Decode,
      fmt::format("Google Drive trả lại một mã trang đã cho trước đó nên danh sách dừng ở {} mục",
                  items),
      {},
      0});
}

// A server that answers a page token it gave before would make the listing
// go round for ever: the listing ends there, with a warning.
bool seen_before(std::set<std::string>& tokens, const std::string& token, std::string_view place,
                 std::size_t items) {
  // insert answers false in .second when the token was already in the set.
  if (tokens.insert(token).second) return false;
  log_warn(
      kDriveApiLogTarget,
      "listing of the {} stopped at a page token given twice ({} items); further items were not "
      "listed",
      place, items);
  return true;
}

Result<std::vector<DriveFile>> list_files(const DriveClient& client, const FilesPlan& plan,
                                          std::stop_token stop, const ListingProgress& on_page) {
  std::vector<DriveFile> items;
  std::optional<std::string> page_token;
  std::set<std::string> tokens;
  for (unsigned page = 1;; ++page) {
    DriveRequest request;
    request.url = client.api_base + "/files";
    request.query = {{"q", plan.q},
                     {"fields", std::string(kFileListFields)},
                     {"pageSize", plan.page_size},
                     {"supportsAllDrives", "true"},
                     {"includeItemsFromAllDrives", "true"}};
    // Only pages after the first carry a pageToken.
    if (page_token) request.query.emplace_back("pageToken", *page_token);
    DriveListWire wire = TV_TRY(send_with_retry<DriveListWire>(
        client, request, read_json_body(read_drive_list_wire), stop));
    for (auto& file : wire.files) items.push_back(drive_file_from_wire(std::move(file)));
    if (on_page) on_page(page, items.size());

    // An empty token is treated like a missing one, as the last page.
    const bool more = wire.nextPageToken && !wire.nextPageToken->empty();
    if (!more) break;
    // The cap counts requests made: with a cap of 3, a third page that still has a next token ends
    // the loop.
    if (page >= plan.page_cap) {
      // Callers cannot tell a cut-off list from a complete one, so it is
      // said here (the duplicate check and the sync never read cut lists).
      log_warn(
          kDriveApiLogTarget,
          "listing of the {} stopped at its cap of {} pages ({} items); further items were not "
          "listed",
          plan.place, plan.page_cap, items.size());
      break;
    }
    // Checked before seen_before, so a whole listing fails instead of quietly ending; contains
    // does not insert, which is fine because this path returns.
    if (plan.whole && tokens.contains(*wire.nextPageToken))
      return fail(token_given_twice(items.size()));
    if (seen_before(tokens, *wire.nextPageToken, plan.place, items.size())) break;
    page_token = std::move(wire.nextPageToken);
  }
  return items;
}

Result<std::vector<DriveFile>> list_shared_drives(const DriveClient& client, std::stop_token stop,
                                                  const ListingProgress& on_page) {
  std::vector<DriveFile> items;
  std::optional<std::string> page_token;
  std::set<std::string> tokens;
  for (unsigned page = 1;; ++page) {
    DriveRequest request;
    request.url = client.api_base + "/drives";
    // Shared drives use their own endpoint, record and fixed page size of 100, so they cannot
    // share list_files.
    request.query = {{"fields", std::string(kSharedDriveListFields)}, {"pageSize", "100"}};
    if (page_token) request.query.emplace_back("pageToken", *page_token);
    SharedDriveListWire wire = TV_TRY(send_with_retry<SharedDriveListWire>(
        client, request, read_json_body(read_shared_drive_list_wire), stop));
    // Each shared drive becomes a folder row, with its createdTime standing in for modifiedTime.
    for (auto& drive : wire.drives) {
      DriveFile file;
      file.id = std::move(drive.id);
      file.name = std::move(drive.name);
      file.mimeType = std::string(kFolderMimeType);
      file.modifiedTime = std::move(drive.createdTime);
      file.isFolder = true;
      items.push_back(std::move(file));
    }
    if (on_page) on_page(page, items.size());
    if (!wire.nextPageToken || wire.nextPageToken->empty()) break;
    if (page >= kSharedDrivePageCap) {
      log_warn(
          kDriveApiLogTarget,
          "listing of the shared drives stopped at its cap of {} pages ({} items); further items "
          "were not listed",
          kSharedDrivePageCap, items.size());
      break;
    }
    if (seen_before(tokens, *wire.nextPageToken, "shared drives", items.size())) break;
    page_token = std::move(wire.nextPageToken);
  }
  return items;
}

// No real listing reaches this many pages, so whole listings stop only when the tokens run out or
// one repeats.
constexpr unsigned kNoPageCap = std::numeric_limits<unsigned>::max();

}  // namespace

Result<std::vector<DriveFile>> list_whole_folder(const DriveClient& client,
                                                 std::string_view folder_id, std::stop_token stop,
                                                 const ListingProgress& on_page) {
  TV_CHECK(validate_drive_id(folder_id));
  // Whole listings ask for 1000 items a page.
  FilesPlan plan{fmt::format("'{}' in parents and trashed = false", escape_query_text(folder_id)),
                 "1000", kNoPageCap, fmt::format("folder {}", folder_id), /*whole=*/true};
  return list_files(client, plan, std::move(stop), on_page);
}

Result<std::vector<DriveFile>> find_named_files(const DriveClient& client,
                                                std::string_view folder_id, std::string_view name,
                                                std::stop_token stop) {
  TV_CHECK(validate_drive_id(folder_id));
  // Folders are excluded by their mime type, and no progress is reported.
  FilesPlan plan{
      fmt::format("name = '{}' and '{}' in parents and mimeType != '{}' and "
                  "trashed = false",
                  escape_query_text(name), escape_query_text(folder_id), kFolderMimeType),
      "100", kNoPageCap, fmt::format("files of one name in folder {}", folder_id),
      /*whole=*/true};
  return list_files(client, plan, std::move(stop), {});
}

Result<std::vector<DriveFile>> list_drive_items(const DriveClient& client,
                                                std::string_view folder_id,
                                                std::optional<std::string_view> search_text,
                                                std::stop_token stop,
                                                const ListingProgress& on_page) {
  // A non-blank search wins over folder_id and searches everywhere; a blank one falls through to
  // the folder listing.
  if (search_text) {
    std::string_view trimmed = utf8::trim_white_space(*search_text);
    if (!trimmed.empty()) {
      FilesPlan plan{
          fmt::format("trashed = false and name contains '{}'", escape_query_text(trimmed)), "200",
          kSearchPageCap, "search results"};
      return list_files(client, plan, std::move(stop), on_page);
    }
  }
  // The shared-drives id is matched before the id check below.
  if (folder_id == kSharedDrivesFolderId)
    return list_shared_drives(client, std::move(stop), on_page);
  TV_CHECK(validate_drive_id(folder_id));
  // Trash and shared-with-me come after the id check, and use the search page size and cap.
  if (folder_id == kTrashFolderId)
    return list_files(client, {"trashed = true", "200", kSearchPageCap, "trash"}, std::move(stop),
                      on_page);
  if (folder_id == kSharedWithMeFolderId)
    return list_files(client,
                      {"sharedWithMe = true and trashed = false", "200", kSearchPageCap,
                       "items shared with the user"},
                      std::move(stop), on_page);
  // An ordinary folder is not whole: at kFolderPageCap or a repeated token it ends short with a
  // warning.
  FilesPlan plan{fmt::format("'{}' in parents and trashed = false", escape_query_text(folder_id)),
                 "500", kFolderPageCap, fmt::format("folder {}", folder_id)};
  return list_files(client, plan, std::move(stop), on_page);
}

}  // namespace tessavon
