// The record of one upload or download: held in the engine's task map,
// answered by the transfer commands, sent with "transfer:update", and (but
// for its speed, time left and segments) one row of "transfers".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_record.hpp"

namespace tessavon {

enum class TransferDirection : std::uint8_t { Upload = 0, Download = 1 };

// "Active" is hashing or running; "finished" is completed, cancelled or skipped.
enum class TransferStatus : std::uint8_t {
  Queued = 0,
  Hashing = 1,
  Running = 2,
  Paused = 3,
  Completed = 4,
  Failed = 5,
  Cancelled = 6,
  Skipped = 7,
};

// The words used in JSON and in the database.
std::string_view transfer_direction_word(TransferDirection d);
std::string_view transfer_status_word(TransferStatus s);
// Exact, case-sensitive matches; anything else is nullopt.
std::optional<TransferDirection> parse_transfer_direction(std::string_view word);
std::optional<TransferStatus> parse_transfer_status(std::string_view word);

bool is_active(TransferStatus s);
bool is_finished(TransferStatus s);

// One ranged part of a download; `end` is inclusive and the next byte to
// fetch is start + downloaded.
struct TransferSegment {
  std::uint64_t index = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t downloaded = 0;
  bool completed = false;

  bool operator==(const TransferSegment&) const = default;
};

struct TransferTask {
  std::string id;
  TransferDirection direction = TransferDirection::Upload;
  TransferStatus status = TransferStatus::Queued;
  std::string fileName;
  std::string localPath;
  std::optional<std::string> driveFileId;
  std::optional<std::string> driveParentId;
  std::optional<std::string> mimeType;
  std::optional<std::string> md5Checksum;
  std::uint64_t totalBytes = 0;
  std::uint64_t transferredBytes = 0;
  double speedBps = 0.0;
  std::optional<std::uint64_t> etaSeconds;
  std::string protocol;
  std::uint8_t activeStreams = 1;
  std::uint64_t chunkSizeBytes = 0;
  std::optional<std::string> resumableUri;
  std::optional<std::string> errorMessage;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  std::vector<TransferSegment> segments;
  // Why a queued task is not started yet although a slot may be free (one of
  // the kWait* words), and when it is tried next (ms since 1970-01-01 UTC);
  // on a running task, kWaitRateLimited while its request waits out Google's
  // rate limit, until then. Both null when the task does not wait for Google.
  std::optional<std::string> waitReason;
  std::optional<std::int64_t> retryAtMs;
  // What the task did other than it was asked, said to the user (Vietnamese):
  // set when it happens and kept with the finished task.
  std::optional<std::string> note;
  // The Google account the task was queued under ("" for tokens saved
  // without one): it runs with that account's tokens, ids and upload count
  // whichever account is active.
  std::string account;
  // Who paused a paused task (one of the kPausedBy* words): a person or a
  // command, or the engine's own stop under it. Absent on any other status.
  std::optional<std::string> pausedBy;

  bool operator==(const TransferTask&) const = default;
};

// Paused by a person, a command or the tray: it stays paused until resumed.
inline constexpr std::string_view kPausedByUser = "user";
// Paused because the engine stopped (or was killed) while the task was
// queued or running: the next start may resume it.
inline constexpr std::string_view kPausedByRestart = "restart";

// The reasons a task waits for Google rather than failing.
// The account's uploads reached Drive's daily upload limit.
inline constexpr std::string_view kWaitUploadCap = "uploadCap";
// The account's Drive is full.
inline constexpr std::string_view kWaitStorageFull = "storageFull";
// The shared drive the upload goes into holds as many items as it may.
inline constexpr std::string_view kWaitSharedDriveFull = "sharedDriveFull";
// The file was downloaded too often; Drive refuses it for some hours.
inline constexpr std::string_view kWaitDownloadQuota = "downloadQuota";
// A running task's request waits out Google's rate limit (seconds).
inline constexpr std::string_view kWaitRateLimited = "rateLimited";
// The task's account is signed out or its grant is dead: it waits, without a
// time, until the account is signed in again.
inline constexpr std::string_view kWaitSignIn = "signIn";

// A deep copy sharing nothing with `task` (the record is a plain value), so
// it can leave the lock the task is held under.
inline TransferTask copy_transfer_task(const TransferTask& task) {
  return task;
}

// The field tables: the direction and status as their words, the 25 keys of
// a task in declaration order, absent optionals as null (but pausedBy, left
// out when absent), speedBps in its
// shortest round-trip form ("0.0"; null when not finite), segments as an
// array of objects.
std::span<const std::string_view> json_words(std::type_identity<TransferDirection>);
std::span<const std::string_view> json_words(std::type_identity<TransferStatus>);
const json::Record<TransferSegment>& json_record(std::type_identity<TransferSegment>);
const json::Record<TransferTask>& json_record(std::type_identity<TransferTask>);

// The compact JSON text of one task, and of a list of tasks in list order.
std::string transfer_task_json(const TransferTask& task);
std::string transfer_tasks_json(const std::vector<TransferTask>& tasks);

}  // namespace tessavon
