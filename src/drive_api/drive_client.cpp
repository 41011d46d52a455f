#include "drive_api/drive_client.hpp"

#include "auth/token_refresh.hpp"

namespace tessavon {

DriveBases google_drive_bases() {
  return {"https://www.googleapis.com/drive/v3", "https://www.googleapis.com/upload/drive/v3"};
}

namespace {

bool is_fresh(const CachedFolder& entry, Clock::Instant now) {
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.fetched_at);
  return age.count() <= 89;
}

}  // namespace

std::optional<CachedFolder> FolderCache::fresh(const std::string& folder_id,
                                               Clock::Instant now) const {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(folder_id);
  if (it == folders_.end() || !is_fresh(it->second, now)) return std::nullopt;
  return it->second;
}

std::uint64_t FolderCache::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool FolderCache::store(std::uint64_t generation, const std::string& folder_id,
                        CachedFolder entry) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return false;
  folders_[folder_id] = std::move(entry);
  return true;
}

void FolderCache::remember_uploaded_file(const std::string& parent_id, const DriveFile& file) {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(parent_id);
  if (it == folders_.end()) return;
  it->second.files.insert_or_assign(file.name, file);
}

void FolderCache::clear() {
  std::lock_guard lock(mutex_);
  folders_.clear();
  ++generation_;
}

std::size_t FolderCache::size() const {
  std::lock_guard lock(mutex_);
  return folders_.size();
}

DriveClient new_drive_client(http::HttpClients clients, TokenStore tokens, DriveBases bases,
                             std::shared_ptr<Clock> clock) {
  if (!clock) clock = tokens.clock ? tokens.clock : system_clock();
  return DriveClient{
      .clients = std::move(clients),
      .api_base = std::move(bases.api_base),
      .upload_base = std::move(bases.upload_base),
      .tokens = std::move(tokens),
      .clock = std::move(clock),
      .folder_cache = std::make_shared<FolderCache>(),
      .folder_cache_lock = std::make_shared<std::mutex>(),
  };
}

std::string active_account(const DriveClient& client) {
  if (!client.tokens) return {};
  auto owned = cached_tokens(*client.tokens);
  if (!owned) owned = load_owned_tokens(*client.tokens);
  return owned && owned->account ? *owned->account : std::string();
}

void clear_folder_cache(const DriveClient& client) {
  client.folder_cache->clear();
}

Result<std::unordered_map<std::string, DriveFile>> cached_folder_files(const DriveClient& client,
                                                                       const std::string& folder_id,
                                                                       const FolderLister& list) {
  if (auto entry = client.folder_cache->fresh(folder_id, client.clock->now()))
    return std::move(entry->files);
  std::lock_guard refill(*client.folder_cache_lock);
  if (auto entry = client.folder_cache->fresh(folder_id, client.clock->now()))
    return std::move(entry->files);
  std::uint64_t generation = client.folder_cache->generation();
  auto items = TV_TRY(list());
  CachedFolder entry{.fetched_at = client.clock->now(), .files = {}};
  for (auto& item : items) entry.files.insert_or_assign(item.name, std::move(item));
  auto files = entry.files;
  client.folder_cache->store(generation, folder_id, std::move(entry));
  return files;
}

void remember_uploaded_file(const DriveClient& client, const std::string& parent_id,
                            const DriveFile& file) {
  client.folder_cache->remember_uploaded_file(parent_id, file);
}

Result<std::string> valid_access_token(const DriveClient& client, std::stop_token stop) {
  if (!client.tokens) return fail(AppError::auth(std::string(kNotSignedInText)));
  return valid_access_token(*client.tokens, std::move(stop));
}

}  // namespace tessavon
