#include "store/transfer_task.hpp"

#include <array>

#include "base/json_write.hpp"

namespace tessavon {

namespace {
constexpr std::array<std::string_view, 2> kDirectionWords = {"upload", "download"};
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
  return s == TransferStatus::Hashing || s == TransferStatus::Running;
}

bool is_finished(TransferStatus s) {
  return s == TransferStatus::Completed || s == TransferStatus::Cancelled ||
         s == TransferStatus::Skipped;
}

void serialize_transfer_segments(const std::vector<TransferSegment>& segments, JsonWriter& out) {
  out.begin_array();
  for (const auto& s : segments) {
    out.begin_object();
    out.field("index", s.index);
    out.field("start", s.start);
    out.field("end", s.end);
    out.field("downloaded", s.downloaded);
    out.field("completed", s.completed);
    out.end_object();
  }
  out.end_array();
}

void serialize_transfer_task(const TransferTask& t, JsonWriter& out) {
  out.begin_object();
  out.field("id", t.id);
  out.field("direction", transfer_direction_word(t.direction));
  out.field("status", transfer_status_word(t.status));
  out.field("fileName", t.fileName);
  out.field("localPath", t.localPath);
  out.field("driveFileId", t.driveFileId);
  out.field("driveParentId", t.driveParentId);
  out.field("mimeType", t.mimeType);
  out.field("md5Checksum", t.md5Checksum);
  out.field("totalBytes", t.totalBytes);
  out.field("transferredBytes", t.transferredBytes);
  out.field("speedBps", t.speedBps);
  out.field("etaSeconds", t.etaSeconds);
  out.field("protocol", t.protocol);
  out.field("activeStreams", t.activeStreams);
  out.field("chunkSizeBytes", t.chunkSizeBytes);
  out.field("resumableUri", t.resumableUri);
  out.field("errorMessage", t.errorMessage);
  out.field("createdAt", t.createdAt);
  out.field("updatedAt", t.updatedAt);
  out.key("segments");
  serialize_transfer_segments(t.segments, out);
  out.field("waitReason", t.waitReason);
  out.field("retryAtMs", t.retryAtMs);
  out.end_object();
}

std::string transfer_task_json(const TransferTask& task) {
  JsonWriter w;
  serialize_transfer_task(task, w);
  return w.take();
}

std::string transfer_tasks_json(const std::vector<TransferTask>& tasks) {
  JsonWriter w;
  w.begin_array();
  for (const auto& t : tasks) serialize_transfer_task(t, w);
  w.end_array();
  return w.take();
}

}  // namespace tessavon
