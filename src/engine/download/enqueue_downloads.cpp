#include "engine/download/enqueue_downloads.hpp"

#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/random.hpp"
#include "base/unique_fd.hpp"
#include "drive_api/about.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/listing.hpp"
#include "drive_api/metadata.hpp"
#include "engine/file_names.hpp"
#include "store/export_formats.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

const json::Record<DownloadItemInput>& json_record(std::type_identity<DownloadItemInput>) {
  static const auto record =
      json::Record<DownloadItemInput>("DownloadItemInput")
          .required("fileId", &DownloadItemInput::fileId)
          .required("name", &DownloadItemInput::name)
          .required("size", &DownloadItemInput::size)
          .required("mimeType", &DownloadItemInput::mimeType)
          .required("isFolder", &DownloadItemInput::isFolder)
          .optional("md5Checksum", &DownloadItemInput::md5Checksum)
          .optional("sha256Checksum", &DownloadItemInput::sha256Checksum)
          .optional("modifiedTime", &DownloadItemInput::modifiedTime)
          .optional("exportFormat", &DownloadItemInput::exportFormat)
          .optional("shortcutTargetId", &DownloadItemInput::shortcutTargetId);
  return record;
}

namespace {

std::string choice_keys(const ExportKind& kind) {
  std::string out;
  for (const ExportChoice& choice : kind.choices) {
    if (!out.empty()) out += ", ";
    out += choice.key;
  }
  return out;
}

}  // namespace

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
    if (item.exportFormat) {
      const ExportKind* kind = export_kind_for_mime(item.mimeType);
      if (!kind)
        return std::unexpected(fmt::format(
            "invalid value: exportFormat `{}` on `{}`, which is not a Google Docs, Sheets, "
            "Slides or Drawings file",
            *item.exportFormat, item.mimeType));
      if (!find_export_choice(*kind, *item.exportFormat))
        return std::unexpected(fmt::format("invalid value: exportFormat `{}`, expected one of {}",
                                           *item.exportFormat, choice_keys(*kind)));
    }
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
  // The account's about.exportFormats, read when the first document is met.
  std::optional<AccountExportFormats> account_formats;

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

// Whether the account exports `kind` to `mime`; true when Drive did not say.
bool account_offers(const AccountExportFormats& formats, const ExportKind& kind,
                    std::string_view mime) {
  const auto it = formats.find(kind.drive_mime);
  if (it == formats.end()) return formats.empty();
  return std::ranges::find(it->second, mime) != it->second.end();
}

// The format a document of `kind` is exported in for this item.
Result<const ExportChoice*> choose_export(EnqueueCall& call, const ExportKind& kind,
                                          const DownloadItemInput& item,
                                          const AppSettings& settings) {
  const std::string key =
      item.exportFormat ? *item.exportFormat : *export_setting(settings, kind.key);
  const ExportChoice* chosen = find_export_choice(kind, key);
  if (!chosen) chosen = find_export_choice(kind, kind.default_key);
  if (!call.account_formats) {
    const auto& drive = call.engine.drive();
    if (!drive) return fail(AppError::auth("Bạn chưa đăng nhập tài khoản Google Drive."));
    call.account_formats = TV_TRY(read_account_export_formats(*drive));
  }
  const AccountExportFormats& formats = *call.account_formats;
  if (account_offers(formats, kind, chosen->mime_type)) return chosen;
  const std::string refused = fmt::format("Tài khoản Google này không cho xuất {} sang {}: {}",
                                          kind.label, chosen->key, item.name);
  if (item.exportFormat) return fail(AppError::invalid_input(refused));
  for (const ExportChoice& other : kind.choices) {
    if (!account_offers(formats, kind, other.mime_type)) continue;
    log_info("tessavon_lib::download", "{}; exported as {} instead", refused, other.key);
    return &other;
  }
  return fail(AppError::invalid_input(refused));
}

// A task that is made finished: a Drive item that cannot be downloaded, with
// the reason in its errorMessage. Nothing is claimed on disk.
Result<TransferTask> create_skipped_task(EnqueueCall& call, const DownloadItemInput& item,
                                         const std::filesystem::path& folder, std::string reason) {
  const std::int64_t now = call.engine.next_created_at();
  TransferTask task;
  task.id = uuid_v4();
  task.direction = TransferDirection::Download;
  task.status = TransferStatus::Skipped;
  task.fileName = sanitize_file_name(item.name);
  task.localPath = (folder / task.fileName).string();
  task.driveFileId = item.fileId;
  task.mimeType = item.mimeType;
  task.errorMessage = std::move(reason);
  task.createdAt = now;
  task.updatedAt = now;
  TV_CHECK(insert_download_row(
      call.engine.db(), task,
      {item.resourceKey, std::nullopt, call.root.string(), item.modifiedTime, std::nullopt}));
  call.engine.add_task(task);
  call.engine.emit_transfer_update(task);
  return task;
}

Result<TransferTask> create_download_task(EnqueueCall& call, const DownloadItemInput& item,
                                          const std::filesystem::path& folder,
                                          const AppSettings& settings) {
  if (item.size > kMaxDriveFileBytes)
    return fail(AppError::invalid_input(
        fmt::format("Kích thước tệp không hợp lệ ({} bytes): {}", item.size, item.name)));
  if (is_unexportable_google_kind(item.mimeType))
    return create_skipped_task(call, item, folder,
                               fmt::format("{} không thể tải xuống: Google không cho xuất loại "
                                           "tệp này. Hãy mở nó trên Google Drive.",
                                           unexportable_kind_label(item.mimeType)));
  std::string wanted_name;
  std::optional<std::string> export_mime;
  if (const ExportKind* kind = export_kind_for_mime(item.mimeType)) {
    const ExportChoice* choice = TV_TRY(choose_export(call, *kind, item, settings));
    wanted_name = export_file_name(item.name, choice->extension);
    export_mime = std::string(choice->mime_type);
  } else {
    wanted_name = download_file_name(item.name, item.mimeType);
  }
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

  TV_CHECK(insert_download_row(
      call.engine.db(), task,
      {item.resourceKey, item.sha256Checksum, call.root.string(), item.modifiedTime, export_mime}));
  call.engine.add_task(task);
  call.engine.emit_transfer_update(task);
  return task;
}

bool is_shortcut(const DownloadItemInput& item) {
  return item.shortcutTargetId || item.mimeType == kDriveShortcutMimeType;
}

std::string dangling_shortcut_text(std::string_view name) {
  return fmt::format(
      "Lối tắt \"{}\" trỏ tới một mục đã bị xoá hoặc không được chia sẻ với bạn nên được bỏ qua.",
      name);
}

// A Drive folder as listed before anything is queued: its entries in
// Drive's order and, for each folder among them in that order, its own
// listing (null when it lies too deep or was listed already in this call).
struct ListedFolder;

// What a shortcut stands for, found while listing: its target (none when the
// target is gone, not shared, or itself a shortcut) and, for a folder, that
// folder's listing (null when it lies too deep or was listed already, which
// is how a shortcut never makes a cycle).
struct ShortcutTarget {
  std::optional<DriveFile> file;
  std::unique_ptr<ListedFolder> tree;
};

// Each folder among the entries has its listing in `folders`, and each
// shortcut its target in `shortcuts`, both in the entries' order.
struct ListedFolder {
  std::vector<DriveFile> entries;
  std::vector<std::unique_ptr<ListedFolder>> folders;
  std::vector<ShortcutTarget> shortcuts;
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
    case Kind::Checksum:
      return AppError::checksum(head + cause.text());
    case Kind::Paused:
    case Kind::Cancelled:
      break;
  }
  return cause;
}

Result<ShortcutTarget> find_shortcut_target(EnqueueCall& call, const DriveClient& drive,
                                            const std::string& shortcut_id,
                                            std::optional<std::string> target_id, unsigned depth,
                                            std::size_t& listed);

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
  for (const DriveFile& entry : out->entries) {
    if (entry.shortcutTargetId)
      out->shortcuts.push_back(TV_TRY(
          find_shortcut_target(call, drive, entry.id, entry.shortcutTargetId, depth, listed)));
    else if (entry.isFolder)
      out->folders.push_back(TV_TRY(list_folder_tree(call, drive, entry.id, depth + 1, listed)));
  }
  return out;
}

// A shortcut's target, read from Drive (with the shortcut itself read first
// when its target is not known yet); a folder's tree is listed as well.
Result<ShortcutTarget> find_shortcut_target(EnqueueCall& call, const DriveClient& drive,
                                            const std::string& shortcut_id,
                                            std::optional<std::string> target_id, unsigned depth,
                                            std::size_t& listed) {
  if (!target_id) {
    const DriveFile shortcut = TV_TRY(get_drive_file(drive, shortcut_id, std::nullopt));
    target_id = shortcut.shortcutTargetId;
  }
  ShortcutTarget out;
  if (!target_id || !validate_drive_id(*target_id)) return out;
  auto target = get_drive_file(drive, *target_id, std::nullopt);
  if (!target) {
    const AppError& error = target.error();
    if (error.is(AppError::Kind::DriveApi) && (error.status() == 404 || error.status() == 403))
      return out;
    return fail(std::move(target).error());
  }
  // A shortcut's target is never a shortcut on Drive; one that is would be
  // a chain to follow, and it is not.
  if (target->shortcutTargetId || target->mimeType == kDriveShortcutMimeType) return out;
  if (target->isFolder)
    out.tree = TV_TRY(list_folder_tree(call, drive, target->id, depth + 1, listed));
  out.file = std::move(*target);
  return out;
}

Status queue_folder_tree(EnqueueCall& call, const ListedFolder& listed,
                         const HeldFolder& local_folder, const AppSettings& settings);

// A shortcut in `folder`: its target downloaded in its place under the
// shortcut's name, or a skipped task saying why not.
Status queue_shortcut(EnqueueCall& call, const DownloadItemInput& item,
                      const ShortcutTarget& target, const HeldFolder& folder,
                      const AppSettings& settings) {
  if (!target.file) {
    call.tasks.push_back(
        TV_TRY(create_skipped_task(call, item, folder.path, dangling_shortcut_text(item.name))));
    return {};
  }
  const DriveFile& file = *target.file;
  if (file.isFolder) {
    if (!target.tree) {
      log_info("tessavon_lib::download",
               "a shortcut points at folder {}, which this download already takes; left out",
               file.id);
      return {};
    }
    const auto local = TV_TRY(claim_folder(call, folder, item.name));
    return queue_folder_tree(call, *target.tree, local, settings);
  }
  DownloadItemInput resolved{file.id,
                             item.name,
                             file.size,
                             file.mimeType,
                             /*isFolder=*/false,
                             file.md5Checksum,
                             std::nullopt,
                             file.sha256Checksum,
                             file.modifiedTime,
                             item.exportFormat};
  call.tasks.push_back(TV_TRY(create_download_task(call, resolved, folder.path, settings)));
  return {};
}

// Makes the local folders and the tasks of a listed tree.
Status queue_folder_tree(EnqueueCall& call, const ListedFolder& listed,
                         const HeldFolder& local_folder, const AppSettings& settings) {
  std::size_t next_folder = 0;
  std::size_t next_shortcut = 0;
  for (const auto& entry : listed.entries) {
    if (entry.shortcutTargetId) {
      DownloadItemInput shortcut{entry.id, entry.name, 0, entry.mimeType, entry.isFolder};
      shortcut.shortcutTargetId = entry.shortcutTargetId;
      TV_CHECK(queue_shortcut(call, shortcut, listed.shortcuts[next_shortcut++], local_folder,
                              settings));
      continue;
    }
    if (entry.isFolder) {
      const auto sub = TV_TRY(claim_folder(call, local_folder, entry.name));
      const auto& below = listed.folders[next_folder++];
      if (below) TV_CHECK(queue_folder_tree(call, *below, sub, settings));
      continue;
    }
    DownloadItemInput item{entry.id,       entry.name,           entry.size,
                           entry.mimeType, /*isFolder=*/false,   entry.md5Checksum,
                           std::nullopt,   entry.sha256Checksum, entry.modifiedTime};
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
  // Every folder is listed whole first, and every shortcut's target found,
  // so a listing that fails queues nothing.
  std::vector<std::unique_ptr<ListedFolder>> trees;
  std::vector<ShortcutTarget> shortcuts;
  std::size_t listed = 0;
  for (const auto& item : items) {
    if (!item.isFolder && !is_shortcut(item)) continue;
    const auto& drive = engine.drive();
    if (!drive) return fail(AppError::auth("Bạn chưa đăng nhập tài khoản Google Drive."));
    if (is_shortcut(item))
      shortcuts.push_back(TV_TRY(
          find_shortcut_target(call, *drive, item.fileId, item.shortcutTargetId, 0, listed)));
    else
      trees.push_back(TV_TRY(list_folder_tree(call, *drive, item.fileId, 0, listed)));
  }
  std::size_t next_tree = 0;
  std::size_t next_shortcut = 0;
  for (const auto& item : items) {
    if (is_shortcut(item)) {
      TV_CHECK(queue_shortcut(call, item, shortcuts[next_shortcut++], chosen, settings));
    } else if (item.isFolder) {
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
