// The Drive API client that every Drive operation takes. Copies share the
// HTTP client pool, the token store's shared parts, the clock and the folder
// cache with its refill lock; only the two base texts are copied.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "auth/token_store.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/rate_limit_board.hpp"
#include "http_client/pool.hpp"

namespace tessavon {

// The Drive v3 base addresses, without a trailing slash. Tests give the test
// server's; the product uses Google's.
struct DriveBases {
  std::string api_base;     // ".../drive/v3"
  std::string upload_base;  // ".../upload/drive/v3"
};
DriveBases google_drive_bases();

// One folder's listing, keyed by item name.
struct CachedFolder {
  Clock::Instant fetched_at{};
  std::unordered_map<std::string, DriveFile> files;
};

// Folder listings kept for the upload duplicate check. Entries are fresh for
// 90 s (89 whole seconds). Every clear starts a new generation, and a refill
// stores its listing only when no clear ran since it began, so a listing made
// for one account never reaches another after an account change.
class FolderCache {
 public:
  // The entry when it is fresh at `now`.
  std::optional<CachedFolder> fresh(const std::string& folder_id, Clock::Instant now) const;
  std::uint64_t generation() const;
  // Stores the entry unless a clear ran after `generation` was read.
  bool store(std::uint64_t generation, const std::string& folder_id, CachedFolder entry);
  // Adds or replaces one file of a cached folder; a folder not cached is left alone.
  void remember_uploaded_file(const std::string& parent_id, const DriveFile& file);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;  // never held across a network request
  std::unordered_map<std::string, CachedFolder> folders_;
  std::uint64_t generation_ = 0;
};

struct DriveClient {
  http::HttpClients clients;
  std::string api_base;
  std::string upload_base;
  std::optional<TokenStore> tokens;  // always set by new_drive_client
  std::shared_ptr<Clock> clock;      // back-off waits and cache ages
  std::shared_ptr<FolderCache> folder_cache;
  // Held while one folder listing refills the cache, so at most one such
  // listing runs at a time in the process. Taken before the cache's own lock.
  std::shared_ptr<std::mutex> folder_cache_lock;
  // How long a transfer request (a media or export GET, an upload body) may
  // move less than 1 byte per second before it times out. Tests shorten it.
  std::chrono::seconds transfer_stall_window{60};
  // The rate-limit waits of every copy of the client, per account.
  std::shared_ptr<RateLimitBoard> rate_limits = std::make_shared<RateLimitBoard>();
};

// The account whose token the client's requests carry now: the e-mail of the
// cached tokens, "" for tokens saved without an account (or none at all).
std::string active_account(const DriveClient& client);

DriveClient new_drive_client(http::HttpClients clients, TokenStore tokens, DriveBases bases,
                             std::shared_ptr<Clock> clock = nullptr);
inline DriveClient clone_drive_client(const DriveClient& client) {
  return client;
}

// Empties the folder cache; does not wait for a refill in progress (whose
// late result is then dropped).
void clear_folder_cache(const DriveClient& client);

// The cached listing of a folder when fresh; else, under the refill lock, a
// new listing made by `list` and stored (unless the cache was cleared
// meanwhile). The listing's error is returned and nothing is stored.
using FolderLister = std::function<Result<std::vector<DriveFile>>()>;
Result<std::unordered_map<std::string, DriveFile>> cached_folder_files(const DriveClient& client,
                                                                       const std::string& folder_id,
                                                                       const FolderLister& list);

void remember_uploaded_file(const DriveClient& client, const std::string& parent_id,
                            const DriveFile& file);

// The token contract on the client's token store: Auth kNotSignedInText when
// the client holds none.
Result<std::string> valid_access_token(const DriveClient& client, std::stop_token stop = {});

}  // namespace tessavon
