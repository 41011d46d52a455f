/*
 * Builds DriveClient handles and keeps the folder cache that upload duplicate checks read. Copies
 * of a DriveClient share the cache, its refill lock, the clock and the other pointed-to parts.
 * cached_named_files checks for a fresh entry, takes the refill lock, checks again, and then
 * queries. It stores the answer under the generation read before the query, so a clear during the
 * query makes the late answer drop. Cache keys carry a bound client's account, so a bound handle
 * never reads another account's entries.
 */
#include "drive_api/drive_client.hpp"

#include <algorithm>

#include "auth/token_refresh.hpp"
#include "drive_api/generated_ids.hpp"

namespace tessavon {

DriveBases google_drive_bases() {
  return {"https://www.googleapis.com/drive/v3", "https://www.googleapis.com/upload/drive/v3"};
}

namespace {

bool is_fresh(const CachedName& entry, Clock::Instant now) {
  // duration_cast truncates toward zero, so an age of 89.9 s counts as 89 and is fresh, while 90.0
  // s is stale. A negative age, from a clock that went back, also counts as fresh.
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.fetched_at);
  return age.count() <= 89;
}

}  // namespace

std::optional<CachedName> FolderCache::fresh(const std::string& folder_id, const std::string& name,
                                             Clock::Instant now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({folder_id, name});
  // Stale entries stay in the map until they are replaced or cleared. A fresh one is returned as a
  // copy made under the lock.
  if (it == entries_.end() || !is_fresh(it->second, now)) return std::nullopt;
  return it->second;
}

std::uint64_t FolderCache::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool FolderCache::store(std::uint64_t generation, const std::string& folder_id,
                        const std::string& name, CachedName entry) {
  std::lock_guard lock(mutex_);
  // A clear has run since the caller read its generation, so the answer it brings is refused.
  if (generation != generation_) return false;
  entries_[{folder_id, name}] = std::move(entry);
  return true;
}

void FolderCache::remember_uploaded_file(const std::string& parent_id, const DriveFile& file) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({parent_id, file.name});
  // A name that is not cached gets no entry, and its next check queries Drive.
  if (it == entries_.end()) return;
  auto& files = it->second.files;
  auto same =
      std::find_if(files.begin(), files.end(), [&](const DriveFile& f) { return f.id == file.id; });
  if (same != files.end()) {
    *same = file;
  } else {
    files.push_back(file);
  }
}

void FolderCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  // Bumping the generation makes every refill that started before this clear fail its store.
  ++generation_;
}

std::size_t FolderCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

DriveClient new_drive_client(http::HttpClients clients, TokenStore tokens, DriveBases bases,
                             std::shared_ptr<Clock> clock) {
  // Uses the given clock, else the token store's, else the system clock.
  if (!clock) clock = tokens.clock ? tokens.clock : system_clock();
  return DriveClient{
      .clients = std::move(clients),
      .api_base = std::move(bases.api_base),
      .upload_base = std::move(bases.upload_base),
      .tokens = std::move(tokens),
      .clock = std::move(clock),
      .folder_cache = std::make_shared<FolderCache>(),
      .folder_cache_lock = std::make_shared<std::mutex>(),
      .generated_ids = std::make_shared<GeneratedIdPool>(),
  };
}

std::string active_account(const DriveClient& client) {
  if (!client.tokens) return {};
  if (client.tokens->bound_account) return *client.tokens->bound_account;
  auto owned = cached_tokens(*client.tokens);
  // Tokens already in memory are used first; otherwise the owned tokens are loaded from storage.
  if (!owned) owned = load_owned_tokens(*client.tokens);
  return owned && owned->account ? *owned->account : std::string();
}

DriveClient bind_drive_client(const DriveClient& client, std::string account) {
  DriveClient bound = client;
  // Only the token store is rebound. The other pointer members are copied, so the bound handle
  // shares them with the client.
  if (bound.tokens) bound.tokens = bind_token_store(*bound.tokens, std::move(account));
  return bound;
}

bool needs_sign_in(const AppError& error) {
  return is_dead_grant(error) ||
         (error.is(AppError::Kind::Auth) && error.text() == kNotSignedInText);
}

void clear_folder_cache(const DriveClient& client) {
  client.folder_cache->clear();
}

namespace {

// "root" and every id are per account: one account's answer never serves
// another's question. The active account's entries go at every switch; a
// bound client's carry its account.
std::string account_folder_key(const DriveClient& client, const std::string& folder_id) {
  // An unbound client uses the bare id. For example, a client bound to account "a@x" with folder
  // "root" uses the key "a@x\nroot".
  if (!client.tokens || !client.tokens->bound_account) return folder_id;
  return *client.tokens->bound_account + '\n' + folder_id;
}

}  // namespace

Result<std::vector<DriveFile>> cached_named_files(const DriveClient& client,
                                                  const std::string& given_folder_id,
                                                  const std::string& name,
                                                  const NamedLister& list) {
  const std::string folder_id = account_folder_key(client, given_folder_id);
  // The first check runs without the refill lock, so a hit does not wait behind a running query.
  // The second check, made after the lock is taken, catches an entry another thread filled while
  // this one waited.
  if (auto entry = client.folder_cache->fresh(folder_id, name, client.clock->now()))
    return std::move(entry->files);
  std::lock_guard refill(*client.folder_cache_lock);
  if (auto entry = client.folder_cache->fresh(folder_id, name, client.clock->now()))
    return std::move(entry->files);
  // Read before the query, so a clear that runs during the query makes store refuse this answer.
  std::uint64_t generation = client.folder_cache->generation();
  // The refill lock is held across this network query, so refills run one at a time in the
  // process. An error returns here and leaves the cache unchanged.
  auto files = TV_TRY(list());
  client.folder_cache->store(generation, folder_id, name,
                             CachedName{.fetched_at = client.clock->now(), .files = files});
  // The files are returned even when store declined to keep them.
  return files;
}

void remember_uploaded_file(const DriveClient& client, const std::string& parent_id,
                            const DriveFile& file) {
  // The same key function as cached_named_files, so the file reaches the entry that the duplicate
  // check made.
  client.folder_cache->remember_uploaded_file(account_folder_key(client, parent_id), file);
}

Result<std::string> valid_access_token(const DriveClient& client, std::stop_token stop) {
  if (!client.tokens) return fail(AppError::auth(std::string(kNotSignedInText)));
  return valid_access_token(*client.tokens, std::move(stop));
}

}  // namespace tessavon
