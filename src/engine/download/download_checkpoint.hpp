// What makes a crash cost seconds of a download, not segments.
//
// The streams save a segment's row after every block they write (1 MiB) and
// whenever 250 ms have passed with bytes waiting, claiming what write() has
// returned: those bytes sit in the page cache, which outlives a killed
// process, so after a kill -9 the next run goes on from there. A power cut
// loses the page cache, so the rows are stamped with the boot they were
// written in, and this checkpointer syncs the partial file to the disk once
// a second and then records, per segment, what that sync covered. After a
// reboot a row is believed only up to its synced bytes (load_resumable_chunks).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "engine/download/download_job.hpp"
#include "store/db.hpp"

namespace tessavon {

// A stream saves its segment's row at least this often while bytes arrive.
inline constexpr std::chrono::milliseconds kSegmentSaveInterval{250};
// The partial file reaches the disk at least this often.
inline constexpr std::chrono::milliseconds kDiskSyncInterval{1000};

class DownloadCheckpointer {
 public:
  // Starts syncing `shared.part_file` every kDiskSyncInterval on `clock`.
  DownloadCheckpointer(DownloadShared& shared, Db db, std::string task_id,
                       std::shared_ptr<Clock> clock);
  // Stops the thread (a sync under way finishes first) and joins it.
  ~DownloadCheckpointer();
  DownloadCheckpointer(const DownloadCheckpointer&) = delete;
  DownloadCheckpointer& operator=(const DownloadCheckpointer&) = delete;

  // Syncs now and records what the sync covered; the thread's step.
  Status checkpoint();

 private:
  void run(std::stop_token stop);

  DownloadShared& shared_;
  Db db_;
  const std::string task_id_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<PartialFile> file_;
  // Bytes of each segment (by table position) known to be on the disk.
  std::vector<std::uint64_t> synced_;
  std::jthread thread_;
};

}  // namespace tessavon
