// The Drive API client that every Drive operation takes. Copies share the
// HTTP client pool, the token store's shared parts, the clock and the folder
// cache with its refill lock; only the two base texts are copied.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The files of one name in one folder, as Drive answered the query for them.
struct CachedName {
  Clock::Instant fetched_at{};
  std::vector<DriveFile> files;
};

// Answers of the upload duplicate check, per (folder, name). Entries are
// fresh for 90 s (89 whole seconds). Every clear starts a new generation, and
// a refill stores its answer only when no clear ran since it began, so an
// answer made for one account never reaches another after an account change.
class FolderCache {
 public:
  // The entry when it is fresh at `now`.
  std::optional<CachedName> fresh(const std::string& folder_id, const std::string& name,
                                  Clock::Instant now) const;
  std::uint64_t generation() const;
  // Stores the entry unless a clear ran after `generation` was read.
  bool store(std::uint64_t generation, const std::string& folder_id, const std::string& name,
             CachedName entry);
  // Adds an uploaded file to the entry of its name (replacing the file of
  // the same id, as a new revision does); an entry not cached is left alone.
  void remember_uploaded_file(const std::string& parent_id, const DriveFile& file);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;  // never held across a network request
  std::map<std::pair<std::string, std::string>, CachedName> entries_;
  std::uint64_t generation_ = 0;
};

class GeneratedIdPool;

struct DriveClient {
  http::HttpClients clients;
  std::string api_base;
  std::string upload_base;
  std::optional<TokenStore> tokens;  // always set by new_drive_client
  std::shared_ptr<Clock> clock;      // back-off waits and cache ages
  std::shared_ptr<FolderCache> folder_cache;
  // Held while one query refills the cache, so at most one such query runs
  // at a time in the process. Taken before the cache's own lock.
  std::shared_ptr<std::mutex> folder_cache_lock;
  // Ids from files.generateIds not yet given to a new file, per account.
  std::shared_ptr<GeneratedIdPool> generated_ids;
  // How long a transfer request (a media or export GET, an upload body) may
  // move less than 1 byte per second before it times out. Tests shorten it.
  std::chrono::seconds transfer_stall_window{60};
  // The rate-limit waits of every copy of the client, per account.
  std::shared_ptr<RateLimitBoard> rate_limits = std::make_shared<RateLimitBoard>();
};

// The account whose token the client's requests carry now: the bound
// account of a bound client; else the e-mail of the cached tokens, "" for
// tokens saved without an account (or none at all).
std::string active_account(const DriveClient& client);

// A handle whose requests carry `account`'s tokens ("" for tokens saved
// without an account) whichever account is active, and whose generated ids,
// folder answers and rate-limit waits are that account's. Everything else is
// shared with `client`. With the account signed out (or its grant dead) its
// requests fail with the sign-in errors, which needs_sign_in recognises.
DriveClient bind_drive_client(const DriveClient& client, std::string account);

// Whether `error` says the account must be signed in again: no tokens, or a
// grant Google no longer honours.
bool needs_sign_in(const AppError& error);

DriveClient new_drive_client(http::HttpClients clients, TokenStore tokens, DriveBases bases,
                             std::shared_ptr<Clock> clock = nullptr);
// A second handle on the same client, not a copy of it: the HTTP clients,
// the token store's shared parts, the clock, the folder cache with its
// refill lock, the pool of generated ids and the rate-limit waits are shared
// with `client`, so a change through one is seen through both. Only the base
// addresses and the stall window are the handle's own.
inline DriveClient share_drive_client(const DriveClient& client) {
  return client;
}

// Empties the folder cache; does not wait for a refill in progress (whose
// late result is then dropped).
void clear_folder_cache(const DriveClient& client);

// The cached files of `name` in a folder when fresh; else, under the refill
// lock, a new answer made by `list` and stored (unless the cache was cleared
// meanwhile). The query's error is returned and nothing is stored.
using NamedLister = std::function<Result<std::vector<DriveFile>>()>;
Result<std::vector<DriveFile>> cached_named_files(const DriveClient& client,
                                                  const std::string& folder_id,
                                                  const std::string& name, const NamedLister& list);

void remember_uploaded_file(const DriveClient& client, const std::string& parent_id,
                            const DriveFile& file);

// The token contract on the client's token store: Auth kNotSignedInText when
// the client holds none.
Result<std::string> valid_access_token(const DriveClient& client, std::stop_token stop = {});

}  // namespace tessavon
