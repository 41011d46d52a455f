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
//
// On a large file a second thread does the reading back, a few blocks ahead
// of the hash: copying the bytes out of the page cache is a fifth of the
// hasher's time, and when the streams have ended the hash is what the
// download waits for, with another core idle beside it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/digest.hpp"
#include "base/error.hpp"
#include "engine/download/download_job.hpp"
#include "engine/download/hash_gate.hpp"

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

// From this size on the file is read back by a thread of its own; a smaller
// one is hashed in a few milliseconds, less than a thread start is worth.
inline constexpr std::uint64_t kReadAheadMinBytes = 32 * 1024 * 1024;

// When the streams give way to the hash (hash_gate.hpp): a hash that falls
// more than 16 MiB (about 12 ms of SHA-256 here) behind the prefix while held
// back is given a core until it is within 8 MiB again. Small marks keep the
// hash close behind from the first segment on, and what the streams lose by
// them is only the order of their blocks: the download ends when the check
// does.
inline constexpr HashGate::Marks kHashGateMarks{16 * 1024 * 1024, 8 * 1024 * 1024, 0.9};

class PrefixHasher {
 public:
  // When the bytes are hashed: as the prefix grows, by a thread of its own,
  // or all at once by finish() on its caller's thread. A small file is on
  // disk before such a thread would have started, and the thread would cost
  // it more than its hashing does.
  enum class Pace { AsItGrows, AtFinish };

  // Hashes `shared.part_file` up to `total` bytes. The streams announce
  // progress through `shared.segments_changed`. As it grows, the reading
  // back gets a thread of its own when `total` is at least `read_ahead_from`.
  // As it grows, the hasher also arms the download's hash gate with `gate`.
  PrefixHasher(DownloadShared& shared, std::uint64_t total, ExpectedDigest::Kind kind,
               Pace pace = Pace::AsItGrows, std::uint64_t read_ahead_from = kReadAheadMinBytes,
               HashGate::Marks gate = kHashGateMarks);
  // Stops the threads (at the next block they read or hash) and joins them.
  ~PrefixHasher();
  PrefixHasher(const PrefixHasher&) = delete;
  PrefixHasher& operator=(const PrefixHasher&) = delete;

  // After the streams have ended: hashes what is left and gives the
  // lower-case hex digest (of the kind asked for) of the `total` bytes; an error when the file
  // could not be read or the segments do not cover it.
  Result<std::string> finish();

 private:
  // Blocks read back and not yet hashed, in file order.
  struct Ring {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::unique_ptr<std::uint8_t[]>> slots;
    std::vector<std::size_t> sizes;
    std::uint64_t filled = 0;  // slots handed over so far
    std::uint64_t taken = 0;   // slots hashed so far
    bool done = false;         // the reader hands over no more
  };

  void read_back(std::stop_token stop);
  // The slot the next block is read into once the hash has let go of it;
  // null when stopped.
  std::uint8_t* free_slot(std::stop_token stop);
  void hand_over(std::size_t size);
  void hash_ring(std::stop_token stop);
  void hash(std::span<const std::uint8_t> bytes);

  DownloadShared& shared_;
  std::shared_ptr<PartialFile> file_;
  const std::uint64_t total_;
  // Under shared_.segments_mutex: no stream will announce anything more.
  bool closed_ = false;
  // Only the reading thread touches these until it is joined.
  std::uint64_t read_ = 0;
  std::optional<AppError> error_;
  // Only the hashing thread (the reading one without a ring) touches these
  // until it is joined.
  std::uint64_t hashed_ = 0;
  std::variant<Md5, Sha256> digest_;
  // The hash's share of a core while it hashed (not while it waited for
  // bytes), over the last few MiB, for the gate.
  struct Share {
    std::chrono::nanoseconds cpu{};
    std::chrono::nanoseconds wall{};
    std::uint64_t bytes = 0;
  } share_;
  bool gated_ = false;  // the gate is armed: the share is measured
  double held_back_below_ = 0.0;
  bool held_back_ = false;
  std::unique_ptr<Ring> ring_;
  // The hash thread is started first and stopped last: the reader hands to it.
  std::jthread hash_thread_;
  std::jthread read_thread_;
};

}  // namespace tessavon
