#include "drive_api/folders.hpp"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/query_text.hpp"

namespace tessavon {

namespace {

// Exclusion per (Drive base, parent, name). Held across the look-up and the
// creation, and so across network requests: that is its purpose. Inside it
// only the token refresh lock may be taken, never the other way round.
class FolderNameLocks {
 public:
  bool lock(const std::string& key, std::stop_token stop) {
    std::unique_lock guard(mutex_);
    if (!released_.wait(guard, stop, [&] { return !held_.contains(key); })) return false;
    held_.insert(key);
    return true;
  }
  void unlock(const std::string& key) {
    {
      std::lock_guard guard(mutex_);
      held_.erase(key);
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any released_;
  std::set<std::string> held_;
};

FolderNameLocks& folder_name_locks() {
  static FolderNameLocks locks;
  return locks;
}

class HeldName {
 public:
  explicit HeldName(std::string key) : key_(std::move(key)) {}
  ~HeldName() { folder_name_locks().unlock(key_); }
  HeldName(const HeldName&) = delete;
  HeldName& operator=(const HeldName&) = delete;

 private:
  std::string key_;
};

// Whether a failed creation may nevertheless have made the folder: the
// request left this machine and no answer says Drive refused it.
bool may_have_reached_drive(const AppError& error) {
  if (const HttpError* http = error.http_error())
    return http->kind != HttpErrorKind::Connect && http->kind != HttpErrorKind::Builder;
  if (error.is(AppError::Kind::DriveApi)) return error.status() >= 500 || error.status() == 408;
  return false;
}

// The first listed item when it is a folder.
std::optional<DriveFile> folder_of(DriveListWire wire) {
  if (wire.files.empty()) return std::nullopt;
  DriveFile first = drive_file_from_wire(std::move(wire.files.front()));
  if (!first.isFolder) return std::nullopt;
  return first;
}

DriveResult<std::optional<DriveFile>> look_up_once(const DriveClient& client,
                                                   const DriveRequest& request,
                                                   const std::string& token, std::stop_token stop) {
  auto response = send_drive_attempt(client, request, token, std::move(stop));
  if (!response) return std::unexpected(std::move(response.error()));
  auto wire = read_drive_list_wire(response->body);
  if (!wire) return std::unexpected(DriveFailure(decode_error(request.url, wire.error())));
  return folder_of(std::move(*wire));
}

}  // namespace

Result<DriveFile> ensure_drive_folder(const DriveClient& client, std::string_view name,
                                      std::string_view parent_id, std::stop_token stop) {
  const std::string trimmed(utf8::trim_white_space(name));
  if (trimmed.empty()) return fail(AppError::invalid_input(std::string(kEmptyFolderNameText)));
  TV_CHECK(validate_drive_id(parent_id));

  DriveRequest look_up;
  look_up.url = client.api_base + "/files";
  // Only a folder counts: a file of that name, listed first or not, must
  // neither be taken nor make every call create another folder.
  look_up.query = {
      {"q", fmt::format("name = '{}' and '{}' in parents and mimeType = '{}' and "
                        "trashed = false",
                        escape_query_text(trimmed), escape_query_text(parent_id), kFolderMimeType)},
      {"fields", std::string(kFolderItemFields)},
      {"pageSize", "1"},
      {"supportsAllDrives", "true"},
      {"includeItemsFromAllDrives", "true"}};

  DriveRequest create;
  create.method = "POST";
  create.url = client.api_base +
               "/files?fields=id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,"
               "thumbnailLink,parents"
               "&supportsAllDrives=true";
  // The sorted object writes mimeType, name, parents: the order Drive is sent.
  nlohmann::json body;
  body["mimeType"] = kFolderMimeType;
  body["name"] = trimmed;
  body["parents"] = nlohmann::json::array({std::string(parent_id)});
  create.json_body = std::move(body);

  const std::string key = fmt::format("{}\n{}\n{}", client.api_base, parent_id, trimmed);
  if (!folder_name_locks().lock(key, stop)) return fail(AppError::cancelled());
  HeldName held(key);

  DriveListWire found = TV_TRY(
      send_with_retry<DriveListWire>(client, look_up, read_json_body(read_drive_list_wire), stop));
  if (auto folder = folder_of(std::move(found))) return std::move(*folder);

  bool may_exist = false;  // an earlier creation attempt may have made it
  DriveAttempt<DriveFile> attempt = [&](const std::string& token,
                                        std::stop_token s) -> DriveResult<DriveFile> {
    if (may_exist) {
      auto again = look_up_once(client, look_up, token, s);
      if (!again) return std::unexpected(std::move(again.error()));
      if (*again) return std::move(**again);
      may_exist = false;
    }
    auto response = send_drive_attempt(client, create, token, s);
    if (!response) {
      may_exist = may_have_reached_drive(response.error().error);
      return std::unexpected(std::move(response.error()));
    }
    auto wire = read_drive_file_wire(response->body);
    if (!wire) return std::unexpected(DriveFailure(decode_error(create.url, wire.error())));
    return drive_file_from_wire(std::move(*wire));
  };
  return send_with_retry<DriveFile>(client, attempt, std::move(stop));
}

}  // namespace tessavon
