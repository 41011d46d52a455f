/*
 * Maps the transfer enums to and from their words and gives the JSON layer the field tables for
 * segments and tasks. Each word array is indexed by its enum's numeric value, so the word
 * functions, the parsers and the json_words spans all read the same table. The JSON writer uses
 * json_record to lay out a TransferTask key by key, and its segments through the segment table.
 */
#include "store/transfer_task.hpp"

#include <array>

namespace tessavon {

namespace {
// Each word sits at its enum's value: index 1 is "download" because Download = 1. Reordering
// either array changes the words written and what parsing returns.
constexpr std::array<std::string_view, 2> kDirectionWords = {"upload", "download"};
// There are eight entries, one for each TransferStatus value from 0 to 7 in that order. For
// example, parse_transfer_status("paused") matches index 3 and returns Paused.
constexpr std::array<std::string_view, 8> kStatusWords = {
    "queued", "hashing", "running", "paused", "completed", "failed", "cancelled", "skipped"};
}  // namespace

std::string_view transfer_direction_word(TransferDirection d) {
  return kDirectionWords[static_cast<std::size_t>(d)];
}

std::string_view transfer_status_word(TransferStatus s) {
  return kStatusWords[static_cast<std::size_t>(s)];
}

std::optional<TransferDirection> parse_transfer_direction(std::string_view word) {
  // This is a linear scan. The index of the match is cast back to the enum, which holds only
  // because the array follows the enum's order.
  for (std::size_t i = 0; i < kDirectionWords.size(); ++i)
    if (kDirectionWords[i] == word) return static_cast<TransferDirection>(i);
  return std::nullopt;
}

std::optional<TransferStatus> parse_transfer_status(std::string_view word) {
  for (std::size_t i = 0; i < kStatusWords.size(); ++i)
    if (kStatusWords[i] == word) return static_cast<TransferStatus>(i);
  return std::nullopt;
}

bool is_active(TransferStatus s) {
  // Queued and Paused count as neither active nor finished.
  return s == TransferStatus::Hashing || s == TransferStatus::Running;
}

bool is_finished(TransferStatus s) {
  // Failed is not in this set, so a failed task is neither active nor finished.
  return s == TransferStatus::Completed || s == TransferStatus::Cancelled ||
         s == TransferStatus::Skipped;
}

std::span<const std::string_view> json_words(std::type_identity<TransferDirection>) {
  return kDirectionWords;
}

std::span<const std::string_view> json_words(std::type_identity<TransferStatus>) {
  return kStatusWords;
}

const json::Record<TransferSegment>& json_record(std::type_identity<TransferSegment>) {
  // The table is built on the first call, as a function-local static that is initialised once even
  // with several threads. Each later call returns the same table by reference.
  static const auto record = json::Record<TransferSegment>("TransferSegment")
                                 .required("index", &TransferSegment::index)
                                 .required("start", &TransferSegment::start)
                                 .required("end", &TransferSegment::end)
                                 .required("downloaded", &TransferSegment::downloaded)
                                 .required("completed", &TransferSegment::completed);
  return record;
}

const json::Record<TransferTask>& json_record(std::type_identity<TransferTask>) {
  // A member of TransferTask has a JSON key only if it is listed here. pausedBy is the only entry
  // with WhenAbsent::Omit.
  static const auto record =
      json::Record<TransferTask>("TransferTask")
          .required("id", &TransferTask::id)
          .required("direction", &TransferTask::direction)
          .required("status", &TransferTask::status)
          .required("fileName", &TransferTask::fileName)
          .required("localPath", &TransferTask::localPath)
          .optional("driveFileId", &TransferTask::driveFileId)
          .optional("driveParentId", &TransferTask::driveParentId)
          .optional("mimeType", &TransferTask::mimeType)
          .optional("md5Checksum", &TransferTask::md5Checksum)
          .required("totalBytes", &TransferTask::totalBytes)
          .required("transferredBytes", &TransferTask::transferredBytes)
          .required("speedBps", &TransferTask::speedBps)
          .optional("etaSeconds", &TransferTask::etaSeconds)
          .required("protocol", &TransferTask::protocol)
          .required("activeStreams", &TransferTask::activeStreams)
          .required("chunkSizeBytes", &TransferTask::chunkSizeBytes)
          .optional("resumableUri", &TransferTask::resumableUri)
          .optional("errorMessage", &TransferTask::errorMessage)
          .required("createdAt", &TransferTask::createdAt)
          .required("updatedAt", &TransferTask::updatedAt)
          .required("segments", &TransferTask::segments)
          .optional("waitReason", &TransferTask::waitReason)
          .optional("retryAtMs", &TransferTask::retryAtMs)
          .optional("note", &TransferTask::note)
          .required("account", &TransferTask::account)
          .optional("pausedBy", &TransferTask::pausedBy, json::WhenAbsent::Omit);
  return record;
}

std::string transfer_task_json(const TransferTask& task) {
  return json::write_json(task);
}

std::string transfer_tasks_json(const std::vector<TransferTask>& tasks) {
  // This gives one JSON array whose elements each follow the task table above.
  return json::write_json(tasks);
}

}  // namespace tessavon
