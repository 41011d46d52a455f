// The digest of a download (SHA-256 or MD5), computed while its streams
// still run.
//
// Every stream fills its segment from the segment's start, so the bytes from
// 0 up to the first gap (the segments completed in a row from the first,
// then the downloaded part of the next) are final on disk. A thread of its
// own hashes that prefix as it grows, reading back what the streams wrote
// (from the page cache, as a rule). When the last stream ends only the part
// that arrived last is still to hash, instead of a second pass over the whole
// file, which cost about 40 % of a fast download.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "base/digest.hpp"
#include "base/error.hpp"
#include "engine/download/download_job.hpp"

namespace tessavon {

// Bytes from 0 that are on disk for good: the segments (in plan order)
// completed in a row from the first, plus what the next one has downloaded.
std::uint64_t contiguous_prefix(const std::vector<TransferSegment>& segments);

// What a finished download is checked against: Drive's SHA-256 when it gave
// one (nettle hashes it at twice MD5's speed here, so the check stops being
// the download's limit), else its MD5 (Docs exports and very old files).
struct ExpectedDigest {
  enum class Kind { Md5, Sha256 };
  Kind kind = Kind::Md5;
  std::string hex;  // as Drive gave it
};
std::optional<ExpectedDigest> expected_digest(const DownloadValues& values);

class PrefixHasher {
 public:
  // When the bytes are hashed: as the prefix grows, by a thread of its own,
  // or all at once by finish() on its caller's thread. A small file is on
  // disk before such a thread would have started, and the thread would cost
  // it more than its hashing does.
  enum class Pace { AsItGrows, AtFinish };

  // Hashes `shared.part_file` up to `total` bytes. The streams announce
  // progress through `shared.segments_changed`.
  PrefixHasher(DownloadShared& shared, std::uint64_t total, ExpectedDigest::Kind kind,
               Pace pace = Pace::AsItGrows);
  // Stops the thread (at the next block it reads) and joins it.
  ~PrefixHasher();
  PrefixHasher(const PrefixHasher&) = delete;
  PrefixHasher& operator=(const PrefixHasher&) = delete;

  // After the streams have ended: hashes what is left and gives the
  // lower-case hex digest (of the kind asked for) of the `total` bytes; an error when the file
  // could not be read or the segments do not cover it.
  Result<std::string> finish();

 private:
  void run(std::stop_token stop);

  DownloadShared& shared_;
  std::shared_ptr<PartialFile> file_;
  const std::uint64_t total_;
  // Under shared_.segments_mutex: no stream will announce anything more.
  bool closed_ = false;
  // Only the thread touches these until it is joined.
  std::uint64_t hashed_ = 0;
  std::variant<Md5, Sha256> digest_;
  std::optional<AppError> error_;
  std::jthread thread_;
};

}  // namespace tessavon
