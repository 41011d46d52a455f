// What one upload job carries from its start to its end, and the steps it is
// made of. Internal to the upload worker; each step lives in its own file:
// run_upload.cpp (frame and completion), duplicate_check.cpp,
// multipart_upload.cpp, upload_session.cpp, chunk_loop.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "engine/engine.hpp"
#include "engine/upload/source_file.hpp"
#include "engine/upload/upload_rules.hpp"
#include "http_client/client.hpp"

namespace tessavon::upload {

struct UploadJob {
  WorkerContext& ctx;
  const DriveClient& drive;
  std::filesystem::path temp_archives_dir;
  std::uint64_t lane = 0;
  std::string local_path;
  std::string file_name;
  std::string parent_id;
  std::string mime_type;
  // The session stored in the task when the job started, when it was opened
  // for the same file (size and modification time) as the one there now.
  std::optional<std::string> stored_session;
  SourceStamp source;
  // The file the job started with; every byte sent is read through it.
  std::shared_ptr<SourceFile> file;
  std::uint64_t size = 0;
  std::optional<std::string> computed_md5;
  // The MD5 of the bytes sent, in file order, and Drive's digest of the new
  // file once an answer gave one: they must agree before the task completes.
  SentDigest sent;
  std::optional<std::string> drive_md5;
  // The file this upload gives a new revision, instead of creating one.
  std::optional<std::string> update_file_id;
  // The id a create names, so that a create sent again cannot make a second
  // file; taken (and stored with the task) just before the first create.
  std::optional<std::string> generated_id;

  bool http3() const { return ctx.settings.enableHttp3; }
  std::stop_token stop() const { return ctx.control->token(); }
  bool stopped() const { return ctx.control->stop_requested(); }
  AppError stop_error() const { return ctx.stop_error(); }
  std::int64_t now_ms() const { return ctx.clock->unix_millis(); }
  // The label a task shows before an answer has told it more.
  std::string_view switch_label() const { return http3() ? "H3/QUIC" : "H2"; }
};

// "Upload {} kết thúc sớm tại {}/{} bytes".
AppError early_end_error(const std::string& task_id, std::uint64_t transferred, std::uint64_t size);

// Emits "transfer:update"; a failed emission is dropped.
void notify_transfer_update(EventSink& events, const TransferTask& task);

// ---- Duplicate check ----
// OwnFile: the identical file found is the one this task created under its
// generated id (the create's answer was lost); the task completes with it.
enum class DuplicateOutcome { Skipped, NotDuplicate, OwnFile };
Result<DuplicateOutcome> check_remote_duplicate(UploadJob& job);
// The MD5 of the source as 32 lower-case hex digits; Cancelled when `stop`
// fires, Io when the file changed since the job opened it.
Result<std::string> compute_file_md5(const SourceFile& file, std::stop_token stop);
// The files (not folders) named exactly `file_name` in the folder, through
// the cache.
Result<std::vector<DriveFile>> find_cached_drive_files(const DriveClient& drive,
                                                       const std::string& folder_id,
                                                       const std::string& file_name);

struct DriveAnswer {
  std::string file_id;
  std::string label;
  std::optional<std::string> md5;  // Drive's md5Checksum of the file, when it gave one
};

// ---- Target: a new file under a generated id, or a new revision ----
// Reads the ids the task's row keeps (update target, generated id).
Status load_upload_target(UploadJob& job);
// The generated id for the new file: the stored one, else a new one stored
// with the task before it is used. Nothing for an update.
Status ensure_new_file_id(UploadJob& job);
// The metadata of the request that opens the upload: a create's id, name,
// parent and modification time, or an update's modification time alone.
std::string upload_request_metadata(const UploadJob& job);
// "POST {upload}/files?uploadType=…" for a create, "PATCH
// {upload}/files/{id}?uploadType=…" for an update, with the answer fields.
struct UploadTarget {
  std::string method;
  std::string url;
};
UploadTarget upload_target(const UploadJob& job, std::string_view upload_type);
// Just before a revision is sent: the file it goes to must still be in the
// task's folder, out of the trash and a file with bytes of its own. If it is
// not, the task turns into a create of a new file in the folder (its row
// keeps no update target and says why in its note).
Status check_revision_target(UploadJob& job);
// Drive refused the create because the generated id is in use: an earlier
// attempt of this task made the file and its answer was lost.
bool is_generated_id_in_use(const UploadJob& job, const AppError& error);
// Reads that file by id and compares it with the local file: the same size
// and MD5 give the answer that completes the task. A file that differs (the
// local file changed since) is the task's own all the same: when it is in
// the task's folder, out of the trash and a plain file, the job turns into
// a revision of it and nothing is answered, for the caller to send the
// bytes again; otherwise the task fails.
Result<std::optional<DriveAnswer>> settle_used_id(UploadJob& job, const std::string& label);
// A create whose file on Drive is known to be wrong: the next attempt gets
// a new id instead of meeting that file again.
void forget_generated_id(UploadJob& job);

// ---- Multipart ----
Result<DriveAnswer> upload_multipart(UploadJob& job);

// ---- Resumable session ----
// How a stored session answered its status query.
struct SessionState {
  enum class Kind { Offset, Complete, Gone } kind = Kind::Offset;
  std::uint64_t offset = 0;
  std::optional<std::string> file_id;  // Complete: the id in Drive's final answer
  std::string label;
  std::optional<std::string> md5;  // Complete: Drive's md5Checksum, when given
};
// One status query ("bytes */size") without a token and without retries.
Result<SessionState> query_session_offset(const UploadJob& job, const std::string& session_uri);
struct NewSession {
  std::string uri;
  std::string label;
};
Result<NewSession> start_upload_session(const UploadJob& job);
Result<DriveAnswer> finish_empty_upload(const UploadJob& job, const std::string& session_uri);
// The resumable road from the stored session or a new one to completion.
Status run_resumable_upload(UploadJob& job);

// ---- Chunk loop ----
struct ChunkLoopStart {
  std::string session_uri;
  std::uint64_t offset = 0;
  std::uint64_t chunk_size = 0;
};
Status run_chunk_loop(UploadJob& job, const ChunkLoopStart& start);

// The fields every answer that may end an upload asks Drive for, so that the
// new file's digest comes back with it.
inline constexpr std::string_view kUploadAnswerFields = "id,name,mimeType,size,md5Checksum";

// ---- Completion ----
// Settled: completed by the file an earlier attempt made under the task's
// generated id, found by a create refused because the id was in use (see
// settle_used_id) or by the duplicate check (DuplicateOutcome::OwnFile).
enum class Finish { Multipart, ChunkLoop, EmptyFile, StoredSessionComplete, Settled };
// First, when Drive gave the new file's digest, compares it with the MD5 of
// what was sent (hashing from the source what this job did not send itself)
// and fails on a difference, forgetting the session so that a retry starts
// over. Then, under the task's lock: sets the completion fields, writes the row and
// announces it; records the file in the folder cache and removes a finished
// temporary archive as `how` says. `answer` names the new file when known.
Status complete_upload(UploadJob& job, Finish how, const std::optional<DriveAnswer>& answer);

// The run_upload frame.
Status run_upload(WorkerContext& ctx, const std::filesystem::path& temp_archives_dir);

}  // namespace tessavon::upload
