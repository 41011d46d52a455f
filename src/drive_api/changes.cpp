/*
 * Reads Drive's change feed. get_start_page_token asks for the token for the present moment.
 * list_changes_since follows nextPageToken page by page from a given token and turns each wire
 * change into a DriveChangeEntry, until Drive answers with newStartPageToken. Each page is fetched
 * by change_page_attempt under send_with_retry. It marks a 400 about the pageToken parameter with
 * kReasonRefusedPageToken, so is_expired_change_token can tell a token Drive no longer honours
 * from other failures. Private wire structs and their records describe the JSON as Drive sends it.
 */
#include "drive_api/changes.hpp"

#include <set>

#include <fmt/format.h>

#include "base/json_value.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

namespace {

// The field mask that changes.list is asked for. It is the shared drive-file field list plus
// version and trashed. A member outside this mask is not requested, so it reads as absent.
constexpr std::string_view kChangeFields =
    "nextPageToken,newStartPageToken,changes(fileId,removed,time,file(" TESSAVON_DRIVE_FILE_FIELDS
    ",version,trashed))";

struct ChangedFileWire {
  std::string id;
  std::string name;
  std::optional<std::string> mimeType;
  std::optional<std::string> size;
  std::optional<std::string> md5Checksum;
  std::optional<std::string> sha256Checksum;
  std::optional<std::string> modifiedTime;
  std::optional<std::string> version;
  std::optional<std::string> thumbnailLink;
  std::optional<std::vector<std::string>> parents;
  std::optional<ShortcutDetailsWire> shortcutDetails;
  std::optional<CapabilitiesWire> capabilities;
  // An absent trashed becomes false in changed_file_from_wire, and an absent removed in ChangeWire
  // becomes false in list_changes_since.
  std::optional<bool> trashed;
  std::optional<std::string> driveId;
};

struct ChangeWire {
  std::string fileId;
  std::optional<bool> removed;
  std::optional<std::string> time;
  std::optional<ChangedFileWire> file;
};

struct ChangeListWire {
  std::vector<ChangeWire> changes;
  // list_changes_since expects one of these two tokens on each page. newStartPageToken ends the
  // read, and nextPageToken asks for another page.
  std::optional<std::string> nextPageToken;
  std::optional<std::string> newStartPageToken;
};

struct StartTokenWire {
  std::string startPageToken;
};

const json::Record<ChangedFileWire>& json_record(std::type_identity<ChangedFileWire>) {
  static const auto record = json::Record<ChangedFileWire>("ChangedFileWire")
                                 .required("id", &ChangedFileWire::id)
                                 .required("name", &ChangedFileWire::name)
                                 .optional("mimeType", &ChangedFileWire::mimeType)
                                 .optional("size", &ChangedFileWire::size)
                                 .optional("md5Checksum", &ChangedFileWire::md5Checksum)
                                 .optional("sha256Checksum", &ChangedFileWire::sha256Checksum)
                                 .optional("modifiedTime", &ChangedFileWire::modifiedTime)
                                 .optional("version", &ChangedFileWire::version)
                                 .optional("thumbnailLink", &ChangedFileWire::thumbnailLink)
                                 .optional("parents", &ChangedFileWire::parents)
                                 .optional("shortcutDetails", &ChangedFileWire::shortcutDetails)
                                 .optional("capabilities", &ChangedFileWire::capabilities)
                                 .optional("trashed", &ChangedFileWire::trashed)
                                 .optional("driveId", &ChangedFileWire::driveId);
  return record;
}

const json::Record<ChangeWire>& json_record(std::type_identity<ChangeWire>) {
  static const auto record = json::Record<ChangeWire>("ChangeWire")
                                 .required("fileId", &ChangeWire::fileId)
                                 .optional("removed", &ChangeWire::removed)
                                 .optional("time", &ChangeWire::time)
                                 .optional("file", &ChangeWire::file);
  return record;
}

const json::Record<ChangeListWire>& json_record(std::type_identity<ChangeListWire>) {
  static const auto record = json::Record<ChangeListWire>("ChangeListWire")
                                 .required("changes", &ChangeListWire::changes)
                                 .optional("nextPageToken", &ChangeListWire::nextPageToken)
                                 .optional("newStartPageToken", &ChangeListWire::newStartPageToken);
  return record;
}

const json::Record<StartTokenWire>& json_record(std::type_identity<StartTokenWire>) {
  static const auto record = json::Record<StartTokenWire>("StartTokenWire")
                                 .required("startPageToken", &StartTokenWire::startPageToken);
  return record;
}

}  // namespace

namespace {

// supportsAllDrives is always sent. driveId is added only for a shared drive's feed, so an empty
// FeedDrive reads the user's own corpus.
void add_drive_scope(DriveRequest& request, const FeedDrive& drive) {
  request.query.emplace_back("supportsAllDrives", "true");
  if (drive) request.query.emplace_back("driveId", *drive);
}

// The item as a folder's listing would give it, from the same fields.
DriveFile listed_file_from_wire(const ChangedFileWire& wire) {
  // DriveFileWire is built by aggregate initialization, which is positional. This order must match
  // the member order of DriveFileWire, or same-typed optional strings would be swapped without a
  // compile error. version and trashed are not passed on.
  return drive_file_from_wire(DriveFileWire{wire.id, wire.name, wire.mimeType, wire.size,
                                            wire.modifiedTime, wire.md5Checksum,
                                            wire.sha256Checksum, wire.thumbnailLink, wire.parents,
                                            wire.shortcutDetails, wire.capabilities, wire.driveId});
}

ChangedFile changed_file_from_wire(ChangedFileWire wire) {
  ChangedFile file;
  file.id = std::move(wire.id);
  file.name = std::move(wire.name);
  // A missing MIME type falls back to kDefaultMimeType. The size is set only when it was sent, and
  // then to whatever parse_drive_u64 reads from it.
  file.mimeType = wire.mimeType.value_or(std::string(kDefaultMimeType));
  if (wire.size) file.size = parse_drive_u64(*wire.size);
  file.md5Checksum = std::move(wire.md5Checksum);
  file.modifiedTime = std::move(wire.modifiedTime);
  file.version = std::move(wire.version);
  // Absent parents leave the vector empty.
  if (wire.parents) file.parents = std::move(*wire.parents);
  file.trashed = wire.trashed.value_or(false);
  file.driveId = std::move(wire.driveId);
  return file;
}

// Reported as a Decode error so the page loop stops instead of cycling through the same pages. The
// text carries the count of changes gathered before the repeat.
AppError token_repeated(std::size_t changes) {
  return AppError::http(HttpError{
      HttpErrorKind::Decode,
      fmt::format("Google Drive trả lại một mã trang đã cho trước đó nên danh sách thay đổi "
                  "dừng ở {} mục",
                  changes),
      {},
      0});
}

// Whether Drive's error body says the pageToken parameter is invalid.
bool names_invalid_page_token(std::string_view body) {
  // Walks error.errors[] and returns true on the first item whose reason is "invalid" and whose
  // location is "pageToken". A body that does not parse, or has any other shape, gives false, so
  // the failure passes on unchanged.
  const auto value = json::parse_value(body);
  if (!value || !value->is_object()) return false;
  const auto error = value->find("error");
  if (error == value->end() || !error->is_object()) return false;
  const auto errors = error->find("errors");
  if (errors == error->end() || !errors->is_array()) return false;
  for (const auto& item : *errors) {
    if (!item.is_object()) continue;
    const auto reason = item.find("reason");
    const auto location = item.find("location");
    if (reason != item.end() && location != item.end() && *reason == "invalid" &&
        *location == "pageToken")
      return true;
  }
  return false;
}

// One page of the feed. Sent as every Drive request is, but a 400 is read
// for where Drive places it before its body is dropped.
DriveAttempt<ChangeListWire> change_page_attempt(const DriveClient& client,
                                                 const DriveRequest& request) {
  // The lambda captures client and request by reference, so it must not outlive them. In
  // list_changes_since the request lives for one loop pass, and send_with_retry runs the attempt
  // within that pass.
  return [&client, &request](const std::string& access,
                             std::stop_token stop) -> DriveResult<ChangeListWire> {
    // The request's own client when one is set, else the pool's metadata client.
    const auto& http_client = request.client ? request.client : client.clients.metadata;
    auto response =
        http_client->fetch(build_drive_request(request, access, std::move(stop)), request.max_body);
    if (!response)
      return std::unexpected(DriveFailure(AppError::http(std::move(response.error()))));
    if (!response->head.is_success()) {
      DriveFailure failure = parse_drive_error(*response);
      // Only a 400 that names the pageToken parameter gets the reason. A 404 or 410 passes through
      // with its status alone, and is_expired_change_token checks that status.
      if (response->head.status == 400 && names_invalid_page_token(response->body))
        return std::unexpected(DriveFailure(
            std::move(failure.error).with_reason(std::string(kReasonRefusedPageToken))));
      return std::unexpected(std::move(failure));
    }
    // The body is decoded here directly, because this attempt replaces the usual body reader.
    auto wire = read_wire_record<ChangeListWire>(response->body);
    if (!wire) return std::unexpected(DriveFailure(decode_error(request.url, wire.error())));
    return std::move(*wire);
  };
}

}  // namespace

Result<std::string> get_start_page_token(const DriveClient& client, const FeedDrive& drive,
                                         std::stop_token stop) {
  DriveRequest request;
  request.url = client.api_base + "/changes/startPageToken";
  add_drive_scope(request, drive);
  StartTokenWire wire = TV_TRY(send_with_retry<StartTokenWire>(
      client, request, read_json_body(read_wire_record<StartTokenWire>), std::move(stop)));
  return std::move(wire.startPageToken);
}

Result<DriveChanges> list_changes_since(const DriveClient& client, std::string_view token,
                                        const FeedDrive& drive, std::stop_token stop) {
  // An empty token is refused before any request is sent.
  if (token.empty()) return fail(AppError::invalid_input("Mã thay đổi Google Drive trống."));
  DriveChanges out;
  std::string page_token(token);
  // The starting token is seeded into the set, so a nextPageToken equal to it also counts as a
  // repeat. For example, the tokens A, then B, then A fail on the second A, with the changes of
  // two pages gathered.
  std::set<std::string> seen{page_token};
  for (;;) {
    DriveRequest request;
    request.url = client.api_base + "/changes";
    // The query is rebuilt on each pass, since only pageToken differs from one page to the next.
    request.query = {{"pageToken", page_token},
                     {"pageSize", std::to_string(kChangePageSize)},
                     {"includeRemoved", "true"},
                     {"fields", std::string(kChangeFields)}};
    add_drive_scope(request, drive);
    // Only the list call sends this parameter. get_start_page_token does not.
    request.query.emplace_back("includeItemsFromAllDrives", "true");
    ChangeListWire wire =
        TV_TRY(send_with_retry<ChangeListWire>(client, change_page_attempt(client, request), stop));
    // Counts only pages that were read successfully.
    ++out.pages;
    for (auto& c : wire.changes) {
      DriveChangeEntry entry;
      entry.fileId = std::move(c.fileId);
      entry.removed = c.removed.value_or(false);
      entry.time = std::move(c.time);
      // A removed entry keeps no item even when Drive sent one. listed is built first because
      // changed_file_from_wire consumes the wire value.
      if (c.file && !entry.removed) {
        entry.listed = listed_file_from_wire(*c.file);
        entry.file = changed_file_from_wire(std::move(*c.file));
      }
      out.changes.push_back(std::move(entry));
    }
    // An empty newStartPageToken counts as absent, and the loop goes on to nextPageToken.
    if (wire.newStartPageToken && !wire.newStartPageToken->empty()) {
      out.nextToken = std::move(*wire.newStartPageToken);
      return out;
    }
    if (!wire.nextPageToken || wire.nextPageToken->empty())
      return fail(decode_error(request.url, "neither nextPageToken nor newStartPageToken"));
    if (!seen.insert(*wire.nextPageToken).second) return fail(token_repeated(out.changes.size()));
    page_token = std::move(*wire.nextPageToken);
  }
}

// Only DriveApi errors qualify. A 400 counts only when change_page_attempt marked it with
// kReasonRefusedPageToken, so an "invalid" pageSize does not trigger a fallback.
bool is_expired_change_token(const AppError& error) {
  if (error.kind() != AppError::Kind::DriveApi) return false;
  return error.status() == 404 || error.status() == 410 ||
         (error.status() == 400 && error.reason() == kReasonRefusedPageToken);
}

}  // namespace tessavon
