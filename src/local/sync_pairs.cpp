/*
 * Turns stored pair rows into SyncPair records and holds the commands that change pairs. Add
 * checks both folders and refuses a duplicate, while pause and remove update the row. Each of
 * these changes is followed by announce_sync_pair, which reads the pair back from the database and
 * sends it as an event. Records are built by pair_from_row from a pair row plus its conflict rows.
 * SyncPairLocks hands out one mutex per pair id, and conflict_copy_name builds the name a conflict
 * copy goes up under.
 */
#include "local/sync_pairs.hpp"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/random.hpp"
#include "drive_api/metadata.hpp"
#include "local/drive_folder_path.hpp"
#include "local/drive_target.hpp"
#include "platform/file_stat.hpp"
#include "platform/local_names.hpp"
#include "store/sync_conflict_rows.hpp"
#include "store/sync_pair_rows.hpp"

namespace tessavon {

namespace {

AppError no_such_pair(std::string_view id) {
  return AppError::invalid_input(fmt::format("Không tìm thấy cặp đồng bộ: {}", id));
}

SyncPair pair_from_row(const SyncPairRow& row, const std::vector<SyncConflictRow>& conflicts) {
  SyncPair pair{row.pair_id,      row.account, row.local_dir,     row.drive_parent_id,
                row.keep_in_sync, row.paused,  row.created_at_ms, std::nullopt,
                row.drive_path,   {}};
  // Only the stored reason "conflict" maps to Conflict; any other text reads as ChangedOnDrive.
  for (const SyncConflictRow& c : conflicts)
    pair.conflicts.push_back(
        {c.path, c.reason == "conflict" ? SyncFlag::Conflict : SyncFlag::ChangedOnDrive,
         c.conflict_copy, c.found_at_ms, c.drive_folder_id});
  if (row.last_run) {
    // A stored answer that no longer reads is only a lost summary: the
    // pair's file states are kept apart and still hold.
    if (auto run = json::read_json<SyncPairRun>(*row.last_run)) pair.lastRun = std::move(*run);
  }
  return pair;
}

Result<SyncPair> stored_pair(const Db& db, const SyncPairRow& row) {
  return pair_from_row(row, TV_TRY(load_sync_conflicts(db, row.pair_id)));
}

}  // namespace

Result<SyncPair> load_pair_record(const Db& db, std::string_view pair_id) {
  auto row = TV_TRY(load_sync_pair(db, pair_id));
  if (!row) return fail(no_such_pair(pair_id));
  return stored_pair(db, *row);
}

void announce_sync_pair(TransferEngine& engine, const std::string& pair_id) {
  if (!engine.events()) return;
  auto row = load_sync_pair(engine.db(), pair_id);
  if (!row) return;
  std::string pair = "null";
  if (*row) {
    auto record = stored_pair(engine.db(), **row);
    if (!record) return;
    pair = json::write_json(*record);
  }
  // The id goes through nlohmann's dump so it arrives quoted and escaped, while pair is already
  // JSON text and goes in as it is; the doubled braces are fmt's escapes. For pair "p1" once
  // removed: {"pairId":"p1","pair":null}.
  engine.events()->emit(kSyncPairEvent, fmt::format(R"({{"pairId":{},"pair":{}}})",
                                                    nlohmann::json(pair_id).dump(), pair));
}

// Each id gets its mutex on first ask and keeps it for the life of these locks, so all callers of
// one id share it; the shared pointer keeps a held mutex alive for its holder, and mutex_ guards
// only this lookup, not the run.
std::shared_ptr<std::mutex> SyncPairLocks::of(const std::string& pair_id) {
  std::lock_guard lock(mutex_);
  auto& slot = locks_[pair_id];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

Result<SyncPairRow> checked_sync_pair(TransferEngine& engine, const std::string& local_dir,
                                      const std::string& drive_parent_id, DriveFile* folder) {
  // These checks all run before any Drive request; the folder is looked at without following
  // links, so a link to a folder is refused like a file.
  TV_CHECK(validate_upload_target(drive_parent_id));
  TV_CHECK(refuse_non_utf8_stand_in(local_dir));
  const std::filesystem::path dir = std::filesystem::path(local_dir).lexically_normal();
  if (!dir.is_absolute())
    return fail(AppError::invalid_input("Thư mục đồng bộ phải là một đường dẫn tuyệt đối."));
  const FileStat st = TV_TRY(stat_path(dir, LinkMode::NoFollow));
  if (st.is_link || !st.is_dir)
    return fail(AppError::invalid_input("Đường dẫn đồng bộ phải là một thư mục hợp lệ."));
  std::string normal = dir.string();
  // lexically_normal keeps a trailing separator, so "/home/a/docs/" is cut to "/home/a/docs" to
  // match the same folder given without one, while "/" stays whole.
  if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();

  if (!engine.drive()) return fail(AppError::invalid_input("Thiếu Drive client."));
  // Drive names a folder by its real id in every change ("root" is only an
  // alias), and the folder must be one.
  const DriveFile parent = TV_TRY(get_drive_file(*engine.drive(), drive_parent_id, std::nullopt));
  if (!parent.isFolder)
    return fail(AppError::invalid_input(
        fmt::format("Mục Google Drive không phải là thư mục: {}", drive_parent_id)));

  if (folder) *folder = parent;
  SyncPairRow row;
  row.account = engine.current_account();
  row.local_dir = std::move(normal);
  row.drive_parent_id = parent.id;
  return row;
}

Result<SyncPair> add_sync_pair(TransferEngine& engine, const std::string& local_dir,
                               const std::string& drive_parent_id,
                               std::optional<bool> keep_in_sync) {
  DriveFile folder;
  SyncPairRow row = TV_TRY(checked_sync_pair(engine, local_dir, drive_parent_id, &folder));
  // The duplicate check compares the checked row, so two spellings of one local folder, or the
  // alias "root" and Drive's real id, are refused alike; the same folders under another account
  // are allowed.
  for (const SyncPairRow& other : TV_TRY(load_sync_pairs(engine.db())))
    if (other.account == row.account && other.local_dir == row.local_dir &&
        other.drive_parent_id == row.drive_parent_id)
      return fail(AppError::invalid_input(fmt::format("Cặp đồng bộ này đã có: {}", other.pair_id)));

  row.pair_id = uuid_v4();
  row.keep_in_sync = keep_in_sync.value_or(false);
  row.created_at_ms = engine.clock()->unix_millis();
  row.drive_path = TV_TRY(drive_folder_path(*engine.drive(), folder));
  TV_CHECK(insert_sync_pair(engine.db(), row));
  announce_sync_pair(engine, row.pair_id);
  return pair_from_row(row, {});
}

Result<std::vector<SyncPair>> list_sync_pairs(TransferEngine& engine) {
  std::vector<SyncPair> out;
  for (const SyncPairRow& row : TV_TRY(load_sync_pairs(engine.db())))
    out.push_back(TV_TRY(stored_pair(engine.db(), row)));
  return out;
}

Result<SyncPair> pause_sync_pair(TransferEngine& engine, const std::string& pair_id,
                                 std::optional<bool> paused) {
  if (!TV_TRY(set_sync_pair_paused(engine.db(), pair_id, paused.value_or(true))))
    return fail(no_such_pair(pair_id));
  announce_sync_pair(engine, pair_id);
  return load_pair_record(engine.db(), pair_id);
}

Status remove_sync_pair(TransferEngine& engine, const std::string& pair_id) {
  // The event is sent after the delete, so announce_sync_pair finds no row and sends the pair as
  // null.
  if (!TV_TRY(delete_sync_pair(engine.db(), pair_id))) return fail(no_such_pair(pair_id));
  announce_sync_pair(engine, pair_id);
  return {};
}

std::string conflict_copy_name(std::string_view name, std::int64_t at_ms) {
  // Integer division drops the milliseconds, and the stamp is local time to the minute, so two
  // copies made in one minute get the same stamp.
  const std::time_t seconds = static_cast<std::time_t>(at_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M", &local);
  // The extension stays last so the copy opens as the file did; a name
  // whose only dot leads it has none.
  const auto dot = name.rfind('.');
  // A dot at the start is not an extension: ".env" becomes ".env (xung đột …)", and "a.tar.gz"
  // keeps only ".gz" after the stamp.
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_ext ? name.substr(0, dot) : name;
  const std::string_view ext = has_ext ? name.substr(dot) : std::string_view{};
  return fmt::format("{} (xung đột {}){}", stem, stamp, ext);
}

}  // namespace tessavon
