/*
 * Implements ServerLimits as one guard on the test server that each request passes before its
 * route. The guard and the setters share one State through a shared_ptr, so the guard keeps
 * working even after the ServerLimits object is gone; one mutex covers all its maps. An upload is
 * charged to the account that account_of makes of its bearer token, or of the session opener's
 * token. A media download is checked by file id. A refusal answers 403 with a Drive error body and
 * is counted per account or file.
 */
#include "support/limit_routes.hpp"

#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "support/drive_routes.hpp"

namespace tessavon::testing {

// caps, full, uploaded and refused_uploads are keyed by account; quota_files and refused_downloads
// by file id.
struct ServerLimits::State {
  mutable std::mutex mutex;
  AccountOf account_of;
  std::function<std::string(const std::string& session_id)> session_bearer;
  std::map<std::string, std::uint64_t> caps;
  std::set<std::string> full;
  std::set<std::string> quota_files;
  std::map<std::string, std::uint64_t> uploaded;
  std::map<std::string, int> refused_uploads;
  std::map<std::string, int> refused_downloads;
};

namespace {

std::string bearer_of(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  // A header that does not start with "Bearer " gives an empty token, which account_of still maps
  // to some account.
  return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
}

// A limit answer must not leave a request body unread on the connection.
void drain(Call& call) {
  if (call.read_body) call.read_body([](std::string_view) { return true; });
}

void refuse(Call& call, httplib::Response& res, std::string_view message, std::string_view reason) {
  drain(call);
  res.status = 403;
  res.set_content(drive_error_body(403, message, reason), "application/json");
}

}  // namespace

ServerLimits::ServerLimits(TestServer& server, AccountOf account_of)
    : state_(std::make_shared<State>()) {
  state_->account_of = account_of ? std::move(account_of)
                                  : AccountOf([](const std::string& token) { return token; });
  server.add_guard([state = state_](Call& call, httplib::Response& res) {
    const auto& req = call.request;
    // Every path under the upload prefix is checked, both the request that opens an upload and its
    // session chunks.
    if (req.path.rfind("/upload/drive/v3/files", 0) == 0) {
      std::string bearer = bearer_of(req);
      if (req.has_param("upload_id")) {
        std::unique_lock lock(state->mutex);
        // The callback is copied out and called after unlocking, so session_bearer never runs
        // while the state mutex is held.
        const auto session_bearer = state->session_bearer;
        lock.unlock();
        if (session_bearer) bearer = session_bearer(req.get_param_value("upload_id"));
      }
      const std::string account = state->account_of(bearer);
      const std::string length = req.get_header_value("Content-Length");
      // A missing Content-Length counts as zero bytes.
      const std::uint64_t size = length.empty() ? 0 : std::stoull(length);
      std::lock_guard lock(state->mutex);
      // A full Drive refuses before the cap is checked, and neither refusal adds to the bytes
      // counted.
      if (state->full.contains(account)) {
        ++state->refused_uploads[account];
        refuse(call, res, "The user's Drive storage quota has been exceeded.",
               "storageQuotaExceeded");
        return false;
      }
      auto cap = state->caps.find(account);
      std::uint64_t& counted = state->uploaded[account];
      // Example: with a cap of 100 and 60 counted, a 50-byte request gives 110 and is refused,
      // leaving 60; a 40-byte request reaches exactly 100 and passes.
      if (cap != state->caps.end() && counted + size > cap->second) {
        ++state->refused_uploads[account];
        refuse(call, res, "User rate limit exceeded.", "userRateLimitExceeded");
        return false;
      }
      counted += size;
      return true;
    }
    // regex_match must match the whole path, so only /drive/v3/files/{id} with alt=media is
    // checked, not paths below it.
    static const std::regex media(R"(/drive/v3/files/([^/]+))");
    std::smatch match;
    if (req.get_param_value("alt") == "media" && std::regex_match(req.path, match, media)) {
      std::lock_guard lock(state->mutex);
      if (state->quota_files.contains(match[1].str())) {
        ++state->refused_downloads[match[1].str()];
        refuse(call, res,
               "The download quota for this file has been exceeded. Please try again later.",
               "downloadQuotaExceeded");
        return false;
      }
    }
    return true;
  });
}

void ServerLimits::follow_sessions(const UploadRoutes& uploads) {
  std::lock_guard lock(state_->mutex);
  // Until this is called, session requests are charged to whatever bearer they carry themselves.
  state_->session_bearer = uploads.session_bearers();
}

void ServerLimits::set_upload_cap(const std::string& account, std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(state_->mutex);
  if (bytes) {
    state_->caps[account] = *bytes;
  } else {
    state_->caps.erase(account);
  }
}

void ServerLimits::set_drive_full(const std::string& account, bool full) {
  std::lock_guard lock(state_->mutex);
  if (full) {
    state_->full.insert(account);
  } else {
    state_->full.erase(account);
  }
}

void ServerLimits::set_download_quota(const std::string& file_id, bool exceeded) {
  std::lock_guard lock(state_->mutex);
  if (exceeded) {
    state_->quota_files.insert(file_id);
  } else {
    state_->quota_files.erase(file_id);
  }
}

// Accounts or files never seen read as zero.
std::uint64_t ServerLimits::uploaded(const std::string& account) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->uploaded.find(account);
  return it == state_->uploaded.end() ? 0 : it->second;
}

int ServerLimits::refused_uploads(const std::string& account) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->refused_uploads.find(account);
  return it == state_->refused_uploads.end() ? 0 : it->second;
}

int ServerLimits::refused_downloads(const std::string& file_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->refused_downloads.find(file_id);
  return it == state_->refused_downloads.end() ? 0 : it->second;
}

}  // namespace tessavon::testing
