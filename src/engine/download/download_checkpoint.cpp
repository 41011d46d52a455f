#include "engine/download/download_checkpoint.hpp"

#include "base/logging.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kLogTarget = "tessavon_lib::download";

}  // namespace

DownloadCheckpointer::DownloadCheckpointer(DownloadShared& shared, Db db, std::string task_id,
                                           std::shared_ptr<Clock> clock)
    : shared_(shared),
      db_(std::move(db)),
      task_id_(std::move(task_id)),
      clock_(std::move(clock)),
      file_(shared.part_file) {
  thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

DownloadCheckpointer::~DownloadCheckpointer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

Status DownloadCheckpointer::checkpoint() {
  // The table moves on only after a block is written, so every byte it
  // counts now is in the file before the sync starts.
  const auto segments = shared_.segments_copy();
  synced_.resize(segments.size(), 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].downloaded > synced_[i])
      moved.emplace_back(segments[i].index, segments[i].downloaded);
  if (moved.empty()) return {};
  TV_CHECK(file_->sync_data());
  TV_CHECK(update_chunks_synced(db_, task_id_, moved));
  for (std::size_t i = 0; i < segments.size(); ++i)
    synced_[i] = std::max(synced_[i], segments[i].downloaded);
  return {};
}

void DownloadCheckpointer::run(std::stop_token stop) {
  while (clock_->sleep_for(kDiskSyncInterval, stop)) {
    // A failed sync is not the download's failure: the rows then claim only
    // what the page cache holds, and the final sync before the rename
    // reports a disk that cannot keep the bytes.
    if (auto done = checkpoint(); !done)
      log_warn(kLogTarget, "could not sync the partial file {}: {}", file_->path().string(),
               done.error().message());
  }
}

}  // namespace tessavon
