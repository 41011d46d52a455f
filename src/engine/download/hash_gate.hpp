// Streams that give way to a download's check while it falls behind.
//
// On a fast link the streams bring the bytes faster than one core hashes
// them, and eight streams woken by their sockets leave the hash only part of
// a core: the check then ends well after the last byte, with the other core
// idle. While the bytes ready to hash (the prefix on disk minus what is
// hashed) exceed a high mark, the streams wait after their blocks until the
// hash has come down to a low mark, all but the one that fills the prefix and
// one more, so the hash has a core of its own and the streams the other, and
// the streams and the check end close together.
//
// It shuts only while the hash was held back: on a link slower than the hash
// the ready bytes can still jump (the segments after the prefix complete
// together), but the hash then has a core of its own and nothing waits.
//
// The gate is about bytes ready to hash, not about where the prefix is: a
// segment that holds the prefix back cannot make the others wait, since the
// hash then runs out of ready bytes and opens the gate. The stream at the
// prefix never waits, so the prefix keeps growing while the others do.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

#include "store/transfer_task.hpp"

namespace tessavon {

// Where the bytes on disk from 0 end, and the segment (by its index) that
// holds them there; no segment once the prefix is the whole plan.
struct PrefixPoint {
  static constexpr std::uint64_t kNoSegment = UINT64_MAX;
  std::uint64_t bytes = 0;
  std::uint64_t segment = kNoSegment;
};

// Follows the prefix of `segments` (the bytes from 0 up to the first gap)
// from where it last stood, so a stream's every block does not walk the
// plan; a new cursor walks it whole (`contiguous_prefix`). The prefix never
// moves back: bytes below it are final.
class PrefixCursor {
 public:
  PrefixPoint advance(const std::vector<TransferSegment>& segments);

 private:
  std::size_t next_ = 0;     // the first segment not wholly on disk
  std::uint64_t whole_ = 0;  // the bytes of the segments before it
};

class HashGate {
 public:
  struct Marks {
    std::uint64_t engage = 0;   // ready bytes above which the gate shuts
    std::uint64_t release = 0;  // ready bytes at or below which it opens again
    // The share of a core below which the hash, while it hashed, was held
    // back by other threads.
    double held_back_below = 0.0;
  };

  // The hasher arms the gate while it hashes as the prefix grows, and
  // disarms it for good when it stops hashing, whatever the reason; until
  // armed and after disarmed no stream waits.
  void arm(Marks marks);
  void disarm();

  // The hash's thread: the bytes hashed so far, and whether the hash was
  // held back lately (it had less of a core than the marks' share while it
  // hashed). A hash that has a core to itself never shuts the gate, however
  // many bytes are ready: the streams could not give it more.
  void hashed(std::uint64_t bytes, bool held_back);
  // A stream that moved the prefix on, holding the download's segments_mutex.
  void prefix(PrefixPoint point);

  // A stream from its start to its end, so that while the gate is shut one
  // stream still runs: the core the hash leaves is the streams' to use.
  class Stream {
   public:
    explicit Stream(HashGate& gate);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

   private:
    HashGate& gate_;
  };

  // A stream after writing a block of the segment `index`: returns at once
  // while the gate is open, the stream's segment is the one at the prefix, or
  // every other stream waits; else when one of these holds. False when
  // `stop` fired.
  bool pass(std::uint64_t index, std::stop_token stop);

  // Whether the gate is shut now, and how many streams wait at it.
  bool shut();
  unsigned waiting();

 private:
  // With the mutex held: the shut state after the ready bytes changed;
  // wakes the waiting streams when it opens.
  void settle();

  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool armed_ = false;
  bool disarmed_ = false;
  bool shut_ = false;
  Marks marks_;
  PrefixPoint prefix_;
  std::uint64_t hashed_ = 0;
  bool held_back_ = false;
  unsigned streams_ = 0;
  unsigned waiting_ = 0;
};

}  // namespace tessavon
