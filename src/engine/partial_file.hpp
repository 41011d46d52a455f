// The partial file of a download: "{target}.tessavon.part" beside the target.
// Every byte of a download is written here first, at its own offset, and the
// file becomes the target only after it is complete (and verified), by one
// rename that replaces the old target atomically. A crash, a pause or a
// failed check therefore never leaves a truncated or corrupt target behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "lib/error.hpp"

namespace tessavon {

class PartialFile {
 public:
  // Opens the file for reading and writing, creating it when missing
  // (emptied when `truncate`). A symbolic link in its place is refused
  // (O_NOFOLLOW), and so is anything that is not a regular file.
  static Result<std::shared_ptr<PartialFile>> open(const std::filesystem::path& path,
                                                   bool truncate);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Grows or cuts the file to `length` bytes.
  Status set_length(std::uint64_t length);
  // Writes all of `bytes` at `offset` with as many positioned writes as it
  // takes; several threads may write disjoint ranges at once.
  Status write_at(std::span<const char> bytes, std::uint64_t offset);
  // Flushes the content to the disk.
  Status sync();
  // Lower-case hex MD5 of the whole content, read 1 MiB at a time.
  Result<std::string> md5_hex() const;

 private:
  PartialFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// Moves the finished partial file over the target with rename(2): the
// target is the old file or the new one at every moment, never missing and
// never half written. The folder is synced afterwards so the new name
// survives a crash.
Status replace_target(const std::filesystem::path& partial, const std::filesystem::path& target);

}  // namespace tessavon
