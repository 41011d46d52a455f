#include "engine/upload/enqueue_uploads.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "base/mime_types.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "drive_api/drive_error.hpp"
#include "drive_api/folders.hpp"
#include "engine/upload/upload_rules.hpp"
#include "platform/local_names.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

// The last component, ignoring trailing separators; nullopt for none (a
// root, ".", "..") or one that is not valid UTF-8.
std::optional<std::string> last_component(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string name = fs::path(text).filename().string();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  if (!utf8::is_valid(name)) return std::nullopt;
  return name;
}

// Walks one folder already mirrored as `drive_id`: depth first, each folder
// before its contents, entries in the order the file system lists them,
// links not followed; entries that cannot be read are skipped. A file or
// folder whose name is not valid UTF-8 is left out (a folder with all it
// holds) and named in `left_out` in its readable form: its readable name
// could never be read back from Drive or matched again.
Status walk_folder(TransferEngine& engine, const fs::path& folder, const std::string& drive_id,
                   std::vector<TransferTask>& made, std::vector<std::string>& left_out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};  // stays an empty Drive folder
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    const fs::file_status status = entry.symlink_status(type_ec);
    if (type_ec || fs::is_symlink(status)) continue;
    const bool queued_kind = fs::is_directory(status) || fs::is_regular_file(status);
    if (queued_kind && !utf8::is_valid(entry.path().filename().string())) {
      left_out.push_back(utf8_lossy(entry.path().string()));
      continue;
    }
    if (fs::is_directory(status)) {
      if (!engine.drive()) return fail(AppError::invalid_input("Thiếu Drive client."));
      const std::string name = entry.path().filename().string();
      DriveFile sub = TV_TRY(ensure_drive_folder(*engine.drive(), name, drive_id));
      TV_CHECK(walk_folder(engine, entry.path(), sub.id, made, left_out));
    } else if (fs::is_regular_file(status)) {
      made.push_back(TV_TRY(enqueue_upload_file(engine, entry.path(), drive_id)));
    }
  }
  return {};
}

}  // namespace

Result<TransferTask> enqueue_upload_file(TransferEngine& engine, const fs::path& path,
                                         const std::string& drive_parent_id,
                                         std::optional<std::string> drive_name,
                                         std::optional<std::string> update_file_id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(AppError::io_errno(errno));

  const AppSettings settings = engine.settings();
  const std::int64_t now = engine.next_created_at();
  TransferTask task;
  task.id = uuid_v4();
  task.direction = TransferDirection::Upload;
  task.status = TransferStatus::Queued;
  task.fileName = drive_name ? std::move(*drive_name) : last_component(path).value_or("file");
  task.localPath = utf8_lossy(path.string());
  task.driveParentId = drive_parent_id;
  task.mimeType = std::string(mime_type_for_path(path));
  task.totalBytes = static_cast<std::uint64_t>(st.st_size);
  task.transferredBytes = 0;
  task.speedBps = 0.0;
  task.protocol = settings.enableHttp3 ? "H3/QUIC" : "H2";
  task.activeStreams = 1;
  task.chunkSizeBytes = upload::first_chunk_size(settings.uploadChunkMb);
  task.createdAt = now;
  task.updatedAt = now;
  task.account = engine.current_account();

  TV_CHECK(upsert_transfer(engine.db(), task));
  // In the row before the task can be started.
  if (update_file_id) TV_CHECK(set_transfer_update_file_id(engine.db(), task.id, *update_file_id));
  engine.add_task(copy_transfer_task(task));
  engine.emit_transfer_update(task);
  return task;
}

const json::Record<QueuedUploads>& json_record(std::type_identity<QueuedUploads>) {
  static const auto record = json::Record<QueuedUploads>("QueuedUploads")
                                 .required("tasks", &QueuedUploads::tasks)
                                 .required("invalidNames", &QueuedUploads::invalidNames);
  return record;
}

std::string queued_uploads_json(const QueuedUploads& queued) {
  return json::write_json(queued);
}

Result<QueuedUploads> enqueue_uploads_leaving_out_invalid_names(
    TransferEngine& engine, const std::vector<std::string>& paths,
    const std::string& drive_parent_id) {
  QueuedUploads out;
  for (const std::string& text : paths) {
    if (auto stand_in = non_utf8_stand_in(text)) {
      out.invalidNames.push_back(std::move(*stand_in));
      continue;
    }
    const fs::path path(text);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);  // links followed
    if (ec) continue;
    if (fs::is_directory(status)) {
      if (!engine.drive()) return fail(AppError::invalid_input("Thiếu Drive client."));
      const std::string name = last_component(path).value_or(std::string(kUploadedFolderName));
      DriveFile folder = TV_TRY(ensure_drive_folder(*engine.drive(), name, drive_parent_id));
      std::vector<TransferTask> walked;
      TV_CHECK(walk_folder(engine, path, folder.id, walked, out.invalidNames));
      std::move(walked.begin(), walked.end(), std::back_inserter(out.tasks));
    } else if (fs::is_regular_file(status)) {
      // The job opens its source without following links (so nothing can
      // swap one in later): a file the user handed over through a link is
      // queued as the file it names, resolved now, under the name it was
      // handed over by.
      fs::path source = path;
      if (fs::is_symlink(fs::symlink_status(path, ec))) source = fs::canonical(path, ec);
      if (ec) continue;
      out.tasks.push_back(
          TV_TRY(enqueue_upload_file(engine, source, drive_parent_id, last_component(path))));
    }
  }
  engine.wake();
  return out;
}

Result<std::vector<TransferTask>> enqueue_upload_paths(TransferEngine& engine,
                                                       const std::vector<std::string>& paths,
                                                       const std::string& drive_parent_id) {
  // Names that are not valid UTF-8 are refused before anything is queued,
  // all of them in one text.
  std::vector<std::string> refused;
  for (const std::string& text : paths) {
    if (auto stand_in = non_utf8_stand_in(text)) {
      refused.push_back(std::move(*stand_in));
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(fs::status(text, ec))) {
      auto inside = find_non_utf8_names(text);
      std::move(inside.begin(), inside.end(), std::back_inserter(refused));
    }
  }
  if (!refused.empty()) return fail(non_utf8_names_error(refused));
  auto queued = TV_TRY(enqueue_uploads_leaving_out_invalid_names(engine, paths, drive_parent_id));
  return std::move(queued.tasks);
}

}  // namespace tessavon
