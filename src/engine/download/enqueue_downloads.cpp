#include "engine/download/enqueue_downloads.hpp"

#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/random.hpp"
#include "base/unique_fd.hpp"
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
                                 .optional("md5Checksum", &DownloadItemInput::md5Checksum)
                                 .optional("sha256Checksum", &DownloadItemInput::sha256Checksum);
  return record;
}

std::expected<std::vector<DownloadItemInput>, std::string> read_download_items(
    const nlohmann::json& value) {
  auto items = json::read_json_value<std::vector<DownloadItemInput>>(value);
  if (!items) return std::unexpected(items.error().message());
  // Sizes travel as u64 but are stored as SQLite integers: refuse what the
  // row could not hold before anything is queued, and any size no Drive file
  // can have (a size beyond it would plan millions of segments).
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const auto& item : *items) {
    if (item.size > kMax)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", item.size));
    if (item.size > kMaxDriveFileBytes)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected at most {} (5 TiB)",
                                         item.size, kMaxDriveFileBytes));
  }
  return std::move(*items);
}

namespace {

// The state of one enqueue call.
struct EnqueueCall {
  TransferEngine& engine;
  // Opened before the snapshot below is taken, so that every claim made
  // after it stays visible while this call runs.
  TargetClaims::Session session;
  std::vector<TransferTask> tasks;
  std::set<std::string> visited_folders;
  // Targets of unfinished downloads: the task map when the call began, and
  // every target this call has claimed since.
  std::set<std::string> taken;
  // The folder the call queues into; stored with every task.
  std::filesystem::path root;

  EnqueueCall(TransferEngine& e, std::filesystem::path target)
      : engine(e),
        session(e.target_claims()),
        taken(e.unfinished_download_targets()),
        root(std::move(target)) {}
  EnqueueCall(const EnqueueCall&) = delete;
  EnqueueCall& operator=(const EnqueueCall&) = delete;
};

// A local folder held open while its Drive folder is expanded: every folder
// below the target is made relative to its parent's descriptor.
struct HeldFolder {
  UniqueFd dir;
  std::filesystem::path path;
};

// The chosen target folder itself, with every missing folder above it: the
// user picked it, so links on the way there are theirs to have.
Result<HeldFolder> open_chosen_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(AppError::io_errno(ec.value()));
  HeldFolder out{UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), folder};
  if (!out.dir) return fail(AppError::io_errno(errno));
  return out;
}

// The local folder of a Drive folder: a new folder of its cleaned name, or
// of the next free " (n)" one when anything on disk, a file of this call or
// another unfinished download holds the name. It is made here (mkdirat, so
// a folder that appears meanwhile is never joined) and opened without
// following a link.
Result<HeldFolder> claim_folder(EnqueueCall& call, const HeldFolder& parent,
                                const std::string& name) {
  const auto wanted = TV_TRY(safe_join_path(parent.path, name));
  for (;;) {
    const auto path = call.engine.target_claims().claim(wanted, call.taken, TargetKind::Folder);
    const std::string leaf = path.filename().string();
    if (::mkdirat(parent.dir.get(), leaf.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;  // made by someone else since the check: taken now
      return fail(AppError::io_errno(errno));
    }
    HeldFolder out{UniqueFd(::openat(parent.dir.get(), leaf.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                   path};
    if (!out.dir) return fail(AppError::io_errno(errno));
    return out;
  }
}

Result<TransferTask> create_download_task(EnqueueCall& call, const DownloadItemInput& item,
                                          const std::filesystem::path& folder,
                                          const AppSettings& settings) {
  if (item.size > kMaxDriveFileBytes)
    return fail(AppError::invalid_input(
        fmt::format("Kích thước tệp không hợp lệ ({} bytes): {}", item.size, item.name)));
  const std::string wanted_name = download_file_name(item.name, item.mimeType);
  const auto wanted = TV_TRY(safe_join_path(folder, wanted_name));
  const auto path = call.engine.target_claims().claim(wanted, call.taken);

  const std::int64_t now = call.engine.next_created_at();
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
  task.account = call.engine.current_account();

  TV_CHECK(insert_download_row(call.engine.db(), task,
                               {item.resourceKey, item.sha256Checksum, call.root.string()}));
  call.engine.add_task(task);
  call.engine.emit_transfer_update(task);
  return task;
}

// A Drive folder as listed before anything is queued: its entries in
// Drive's order and, for each folder among them in that order, its own
// listing (null when it lies too deep or was listed already in this call).
struct ListedFolder {
  std::vector<DriveFile> entries;
  std::vector<std::unique_ptr<ListedFolder>> folders;
};

// What a listing error becomes: the same kind of error, saying how far the
// listing got and that nothing was queued.
AppError listing_cut_short(AppError cause, std::size_t listed) {
  const std::string head = fmt::format(
      "Không liệt kê được hết thư mục trên Google Drive (mới liệt kê được {} mục) nên chưa "
      "tải mục nào: ",
      listed);
  using Kind = AppError::Kind;
  switch (cause.kind()) {
    case Kind::Http: {
      HttpError http = *cause.http_error();
      http.message = head + http.message;
      return AppError::http(std::move(http));
    }
    case Kind::Io:
    case Kind::Database:
    case Kind::Json: {
      LibraryError lib = *cause.library_error();
      lib.message = head + lib.message;
      if (cause.is(Kind::Io)) return AppError::io(std::move(lib));
      if (cause.is(Kind::Database)) return AppError::database(std::move(lib));
      return AppError::json(std::move(lib));
    }
    case Kind::Auth:
      return AppError::auth(head + cause.text());
    case Kind::DriveApi: {
      std::string reason = cause.reason();
      return AppError::drive_api(cause.status(), head + cause.text())
          .with_reason(std::move(reason));
    }
    case Kind::InvalidInput:
      return AppError::invalid_input(head + cause.text());
    case Kind::Paused:
    case Kind::Cancelled:
      break;
  }
  return cause;
}

// Lists a folder and every folder below it (down to kMaxFolderDepth) whole,
// before a single task is made: a folder download either has its full tree
// or fails, never a silent part of it. `listed` counts the items read so
// far, the pages of a listing that then failed included.
Result<std::unique_ptr<ListedFolder>> list_folder_tree(EnqueueCall& call, const DriveClient& drive,
                                                       const std::string& folder_id, unsigned depth,
                                                       std::size_t& listed) {
  if (depth > kMaxFolderDepth) return nullptr;
  if (!call.visited_folders.insert(folder_id).second) return nullptr;
  const std::size_t before = listed;
  auto entries = list_whole_folder(drive, folder_id, {},
                                   [&](unsigned, std::size_t items) { listed = before + items; });
  if (!entries) return fail(listing_cut_short(std::move(entries).error(), listed));
  auto out = std::make_unique<ListedFolder>();
  out->entries = std::move(*entries);
  listed = before + out->entries.size();
  for (const DriveFile& entry : out->entries)
    if (entry.isFolder)
      out->folders.push_back(TV_TRY(list_folder_tree(call, drive, entry.id, depth + 1, listed)));
  return out;
}

// Makes the local folders and the tasks of a listed tree.
Status queue_folder_tree(EnqueueCall& call, const ListedFolder& listed,
                         const HeldFolder& local_folder, const AppSettings& settings) {
  std::size_t next_folder = 0;
  for (const auto& entry : listed.entries) {
    if (entry.isFolder) {
      const auto sub = TV_TRY(claim_folder(call, local_folder, entry.name));
      const auto& below = listed.folders[next_folder++];
      if (below) TV_CHECK(queue_folder_tree(call, *below, sub, settings));
      continue;
    }
    DownloadItemInput item{entry.id,       entry.name,          entry.size,
                           entry.mimeType, /*isFolder=*/false,  entry.md5Checksum,
                           std::nullopt,   entry.sha256Checksum};
    call.tasks.push_back(TV_TRY(create_download_task(call, item, local_folder.path, settings)));
  }
  return {};
}

}  // namespace

Result<std::vector<TransferTask>> enqueue_download_item(
    TransferEngine& engine, const std::vector<DownloadItemInput>& items,
    const std::optional<std::string>& target_dir) {
  const AppSettings settings = engine.settings();
  const std::filesystem::path target = target_dir ? *target_dir : settings.downloadDir;
  const HeldFolder chosen = TV_TRY(open_chosen_folder(target));

  EnqueueCall call(engine, target);
  // Every folder is listed whole first, so a listing that fails queues nothing.
  std::vector<std::unique_ptr<ListedFolder>> trees;
  std::size_t listed = 0;
  for (const auto& item : items) {
    if (!item.isFolder) continue;
    const auto& drive = engine.drive();
    if (!drive) return fail(AppError::auth("Bạn chưa đăng nhập tài khoản Google Drive."));
    trees.push_back(TV_TRY(list_folder_tree(call, *drive, item.fileId, 0, listed)));
  }
  std::size_t next_tree = 0;
  for (const auto& item : items) {
    if (item.isFolder) {
      const auto local = TV_TRY(claim_folder(call, chosen, item.name));
      const auto& tree = trees[next_tree++];
      if (tree) TV_CHECK(queue_folder_tree(call, *tree, local, settings));
    } else {
      call.tasks.push_back(TV_TRY(create_download_task(call, item, chosen.path, settings)));
    }
  }
  engine.wake();
  return std::move(call.tasks);
}

}  // namespace tessavon
