// The local file an upload sends, bound to the job from its start: opened
// once without following a link, its size and modification time read from
// that descriptor, and every byte of every request read through it. A file
// renamed over the path meanwhile does not reach the upload (the descriptor
// keeps the file the job started with); a file rewritten in place shows a
// new stamp, which the chunk loop checks before every chunk and before it
// completes, so mixed versions are never reported as a finished upload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/digest.hpp"
#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "engine/upload/upload_rules.hpp"

namespace tessavon::upload {

class SourceFile {
 public:
  // Opens a regular file for reading (O_NOFOLLOW: a symbolic link in its
  // place is refused with the system's error, and so is anything that is
  // not a regular file).
  static Result<std::shared_ptr<SourceFile>> open(const std::filesystem::path& path);
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  const SourceStamp& stamp() const { return stamp_; }
  const std::filesystem::path& path() const { return path_; }

  // Io "the source file changed during its upload" when the descriptor's
  // size or modification time differ from the stamp taken at open.
  Status check_unchanged() const;
  // Up to `buffer.size()` bytes at `offset`; fewer only at the end of the
  // file. Safe from several threads (positioned reads).
  Result<std::size_t> read_at(std::span<char> buffer, std::uint64_t offset) const;
  // The first stamp().size bytes, then the unchanged check.
  Result<std::string> read_all() const;

 private:
  SourceFile(UniqueFd fd, std::filesystem::path path, SourceStamp stamp)
      : fd_(std::move(fd)), path_(std::move(path)), stamp_(stamp) {}
  UniqueFd fd_;
  std::filesystem::path path_;
  SourceStamp stamp_;
};

AppError source_changed_error(const std::filesystem::path& path);
// A Checksum error: Drive's digest of the new file is not the digest of what
// was sent.
AppError upload_md5_mismatch_error(std::string_view drive_md5, std::string_view sent_md5);

// The MD5 of the bytes of one upload in file order, fed by the request
// bodies as they read the file. A body that sends a range again (a retry,
// a chunk Drive kept only part of) adds nothing for bytes already counted;
// bytes before the first one a body sends (a session resumed at an offset)
// are read from the file by catch_up. Used from the job's thread only (the
// client runs the body callbacks on the thread that sends).
class SentDigest {
 public:
  void feed(std::uint64_t offset, std::span<const char> bytes);
  // Hashes the file's bytes from what is counted up to `to`.
  Status catch_up(const SourceFile& file, std::uint64_t to, std::stop_token stop);
  std::uint64_t hashed() const { return hashed_; }
  // The digest as 32 lower-case hex digits; the object starts over.
  std::string finish_hex();

 private:
  Md5 md5_;
  std::uint64_t hashed_ = 0;
};

}  // namespace tessavon::upload
