#include "engine/download/enqueue_downloads.hpp"

#include <limits>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/random.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/listing.hpp"
#include "engine/file_names.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

const json::Record<DownloadItemInput>& json_record(std::type_identity<DownloadItemInput>) {
  static const auto record = json::Record<DownloadItemInput>("DownloadItemInput")
                                 .required("fileId", &DownloadItemInput::fileId)
                                 .required("name", &DownloadItemInput::name)
                                 .required("size", &DownloadItemInput::size)
                                 .required("mimeType", &DownloadItemInput::mimeType)
                                 .required("isFolder", &DownloadItemInput::isFolder)
                                 .optional("md5Checksum", &DownloadItemInput::md5Checksum);
  return record;
}

std::expected<std::vector<DownloadItemInput>, std::string> read_download_items(
    const nlohmann::json& value) {
  auto items = json::read_json_value<std::vector<DownloadItemInput>>(value);
  if (!items) return std::unexpected(items.error().message());
  // Sizes travel as u64 but are stored as SQLite integers: refuse what the
  // row could not hold before anything is queued.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const auto& item : *items)
    if (item.size > kMax)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", item.size));
  return std::move(*items);
}

std::filesystem::path free_target_path(const std::filesystem::path& path,
                                       const std::set<std::string>& taken) {
  if (!taken.contains(path.lexically_normal().string())) return path;
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  for (std::uint64_t n = 1;; ++n) {
    auto candidate = path.parent_path() / fmt::format("{} ({}){}", stem, n, extension);
    if (!taken.contains(candidate.lexically_normal().string())) return candidate;
  }
}

namespace {

// The local targets held by unfinished downloads. Each enqueue call starts
// from a snapshot of the task map; the targets that calls claim are also
// kept here until no enqueue call is running any more, so a call sees every
// target made after its snapshot was taken, whichever call made it.
class TargetClaims {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++active_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--active_ == 0) claimed_.clear();
  }
  // The first free name for `wanted`, recorded as taken.
  std::filesystem::path claim(const std::filesystem::path& wanted, std::set<std::string>& mine) {
    std::lock_guard lock(mutex_);
    std::set<std::string> taken = mine;
    taken.insert(claimed_.begin(), claimed_.end());
    auto path = free_target_path(wanted, taken);
    const std::string key = path.lexically_normal().string();
    mine.insert(key);
    claimed_.insert(key);
    return path;
  }

 private:
  std::mutex mutex_;
  std::size_t active_ = 0;
  std::set<std::string> claimed_;
};

TargetClaims& target_claims() {
  static TargetClaims claims;
  return claims;
}

// The state of one enqueue call.
struct EnqueueCall {
  TransferEngine& engine;
  std::vector<TransferTask> tasks;
  std::set<std::string> visited_folders;
  // Targets of unfinished downloads: the task map when the call began, and
  // every target this call has claimed since.
  std::set<std::string> taken;

  explicit EnqueueCall(TransferEngine& e) : engine(e) {
    target_claims().begin();
    for (const auto& task : engine.list_transfers())
      if (task.direction == TransferDirection::Download && !is_finished(task.status))
        taken.insert(std::filesystem::path(task.localPath).lexically_normal().string());
  }
  ~EnqueueCall() { target_claims().end(); }
  EnqueueCall(const EnqueueCall&) = delete;
  EnqueueCall& operator=(const EnqueueCall&) = delete;
};

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(AppError::io_errno(ec.value()));
  return {};
}

Result<TransferTask> create_download_task(EnqueueCall& call, const DownloadItemInput& item,
                                          const std::filesystem::path& folder,
                                          const AppSettings& settings) {
  const std::string wanted_name = download_file_name(item.name, item.mimeType);
  const auto wanted = TV_TRY(safe_join_path(folder, wanted_name));
  const auto path = target_claims().claim(wanted, call.taken);

  const std::int64_t now = call.engine.clock()->unix_millis();
  TransferTask task;
  task.id = uuid_v4();
  task.direction = TransferDirection::Download;
  task.status = TransferStatus::Queued;
  task.fileName = path.filename().string();
  task.localPath = path.string();
  task.driveFileId = item.fileId;
  task.mimeType = item.mimeType;
  task.md5Checksum = item.md5Checksum;
  task.totalBytes = item.size;
  task.protocol = settings.enableHttp3 ? "H3/QUIC" : "H2";
  task.activeStreams = settings.downloadStreams;
  task.createdAt = now;
  task.updatedAt = now;

  TV_CHECK(upsert_transfer(call.engine.db(), task));
  call.engine.add_task(task);
  call.engine.emit_transfer_update(task);
  return task;
}

Status expand_download_folder(EnqueueCall& call, const std::string& folder_id,
                              const std::filesystem::path& local_folder, unsigned depth) {
  if (depth > kMaxFolderDepth) return {};
  if (!call.visited_folders.insert(folder_id).second) return {};
  const AppSettings settings = call.engine.settings();
  const auto& drive = call.engine.drive();
  if (!drive) return fail(AppError::auth("Bạn chưa đăng nhập tài khoản Google Drive."));
  const auto entries = TV_TRY(list_drive_items(*drive, folder_id, std::nullopt));
  for (const auto& entry : entries) {
    if (entry.isFolder) {
      const auto sub = TV_TRY(safe_join_path(local_folder, entry.name));
      TV_CHECK(create_folders(sub));
      TV_CHECK(expand_download_folder(call, entry.id, sub, depth + 1));
      continue;
    }
    DownloadItemInput item{entry.id,           entry.name,       entry.size, entry.mimeType,
                           /*isFolder=*/false, entry.md5Checksum};
    call.tasks.push_back(TV_TRY(create_download_task(call, item, local_folder, settings)));
  }
  return {};
}

}  // namespace

Result<std::vector<TransferTask>> enqueue_download_item(
    TransferEngine& engine, const std::vector<DownloadItemInput>& items,
    const std::optional<std::string>& target_dir) {
  const AppSettings settings = engine.settings();
  const std::filesystem::path target = target_dir ? *target_dir : settings.downloadDir;
  TV_CHECK(create_folders(target));

  EnqueueCall call(engine);
  for (const auto& item : items) {
    if (item.isFolder) {
      const auto local = TV_TRY(safe_join_path(target, item.name));
      TV_CHECK(create_folders(local));
      TV_CHECK(expand_download_folder(call, item.fileId, local, 0));
    } else {
      call.tasks.push_back(TV_TRY(create_download_task(call, item, target, settings)));
    }
  }
  engine.wake();
  return std::move(call.tasks);
}

}  // namespace tessavon
