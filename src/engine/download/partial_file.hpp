// The partial file of a download: ".{target}.tessavon.part" beside the target.
// Every byte of a download is written here first, at its own offset, and the
// file becomes the target only after it is complete (and verified), by one
// rename that never replaces anything (target_folder.hpp). A crash, a pause
// or a failed check therefore never leaves a truncated or corrupt target
// behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {

class PartialFile {
 public:
  // Opens the file for reading and writing, creating it when missing
  // (emptied when `truncate`). A symbolic link in its place is refused
  // (O_NOFOLLOW), and so is anything that is not a regular file.
  static Result<std::shared_ptr<PartialFile>> open(const std::filesystem::path& path,
                                                   bool truncate);
  // The same for the file `name` in the folder open as `dir`; `path` is
  // what the file is called in messages.
  static Result<std::shared_ptr<PartialFile>> open_in(int dir, const std::string& name,
                                                      std::filesystem::path path, bool truncate);
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The open file, for checks that read it whole.
  int fd() const { return fd_.get(); }

  // Grows or cuts the file to `length` bytes.
  Status set_length(std::uint64_t length);
  // Writes all of `bytes` at `offset` with as many positioned writes as it
  // takes. Several threads may call it for disjoint ranges; their writes
  // take turns (see write_mutex_).
  Status write_at(std::span<const char> bytes, std::uint64_t offset);
  // Flushes the content (and the metadata) to the disk.
  Status sync();
  // Flushes the content and the length to the disk, not the file's times.
  Status sync_data();
  // Sets the file's modification time (and its access time) to `unix_ms`.
  Status set_modified_time(std::int64_t unix_ms);
  // Starts writing the bytes at [offset, offset + length) to the disk
  // without waiting for it (sync_file_range); a later sync then has less to
  // wait for. Durability still comes from sync() alone, and a failure here
  // shows there.
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  // Reads up to `buffer.size()` bytes at `offset`; fewer only at the end
  // of the file (0 there).
  Result<std::size_t> read_at(std::span<std::uint8_t> buffer, std::uint64_t offset) const;

 private:
  PartialFile(UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;
  // The kernel serialises buffered writes to one file anyway (ext4, XFS and
  // btrfs hold the inode lock for each one), and its waiters spin on that
  // lock: with eight streams over a third of the download's CPU time went
  // into spinning. Waiting here sleeps instead, at the same throughput.
  std::mutex write_mutex_;
};

}  // namespace tessavon
