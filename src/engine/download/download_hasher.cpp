#include "engine/download/download_hasher.hpp"

#include <algorithm>
#include <ctime>
#include <memory>

#include <fmt/format.h>

namespace tessavon {

namespace {

constexpr std::size_t kReadBlockBytes = 1024 * 1024;
// The ring holds as much as the one block of a hasher without it; blocks
// this small stay in the caches between the copy and the hash.
constexpr std::size_t kRingSlots = 4;
constexpr std::size_t kRingSlotBytes = kReadBlockBytes / kRingSlots;

}  // namespace

std::uint64_t contiguous_prefix(const std::vector<TransferSegment>& segments) {
  return PrefixCursor{}.advance(segments).bytes;
}

std::optional<ExpectedDigest> expected_digest(const DownloadValues& values) {
  if (values.expected_sha256 && !values.expected_sha256->empty())
    return ExpectedDigest{ExpectedDigest::Kind::Sha256, *values.expected_sha256};
  if (values.expected_md5) return ExpectedDigest{ExpectedDigest::Kind::Md5, *values.expected_md5};
  return std::nullopt;
}

PrefixHasher::PrefixHasher(DownloadShared& shared, std::uint64_t total, ExpectedDigest::Kind kind,
                           Pace pace, std::uint64_t read_ahead_from, HashGate::Marks gate)
    : shared_(shared), file_(shared.part_file), total_(total) {
  if (kind == ExpectedDigest::Kind::Sha256) digest_.emplace<Sha256>();
  if (pace == Pace::AtFinish) return;
  gated_ = true;
  held_back_below_ = gate.held_back_below;
  shared_.hash_gate.arm(gate);
  if (total_ >= read_ahead_from) {
    ring_ = std::make_unique<Ring>();
    for (std::size_t i = 0; i < kRingSlots; ++i)
      ring_->slots.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kRingSlotBytes));
    ring_->sizes.assign(kRingSlots, 0);
    hash_thread_ = std::jthread([this](std::stop_token stop) { hash_ring(std::move(stop)); });
  }
  read_thread_ = std::jthread([this](std::stop_token stop) {
    read_back(std::move(stop));
    // Stopped, failed or done: the hash moves on no more, and no stream may
    // wait for it.
    shared_.hash_gate.disarm();
    if (!ring_) return;
    {
      std::lock_guard lock(ring_->mutex);
      ring_->done = true;
    }
    ring_->changed.notify_all();
  });
}

PrefixHasher::~PrefixHasher() {
  shared_.hash_gate.disarm();
  read_thread_.request_stop();
  hash_thread_.request_stop();
  if (read_thread_.joinable()) read_thread_.join();
  if (hash_thread_.joinable()) hash_thread_.join();
}

void PrefixHasher::read_back(std::stop_token stop) {
  // Not zeroed, and no larger than the file: most downloads are small.
  const std::size_t block =
      ring_ ? kRingSlotBytes
            : static_cast<std::size_t>(std::clamp<std::uint64_t>(total_, 1, kReadBlockBytes));
  std::unique_ptr<std::uint8_t[]> own;
  if (!ring_) own = std::make_unique_for_overwrite<std::uint8_t[]>(block);
  while (true) {
    std::uint64_t target = 0;
    {
      std::unique_lock lock(shared_.segments_mutex);
      shared_.segments_changed.wait(lock, stop, [&] {
        target = std::min(contiguous_prefix(shared_.segments), total_);
        return closed_ || target > read_;
      });
      if (stop.stop_requested()) return;
      if (target <= read_) return;  // closed, and nothing more will come
    }
    // The file is read without the lock: bytes below the prefix are never
    // written again.
    while (read_ < target) {
      if (stop.stop_requested()) return;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block, target - read_));
      std::uint8_t* into = ring_ ? free_slot(stop) : own.get();
      if (into == nullptr) return;
      auto got = file_->read_at(std::span(into, want), read_);
      if (!got) {
        error_ = std::move(got.error());
        return;
      }
      if (*got != want) {
        error_ = AppError::io(LibraryError{
            fmt::format("the partial file ended at byte {} of {}", read_ + *got, total_), {}, EIO});
        return;
      }
      if (ring_)
        hand_over(want);
      else
        hash(std::span<const std::uint8_t>(into, want));
      read_ += want;
    }
  }
}

std::uint8_t* PrefixHasher::free_slot(std::stop_token stop) {
  Ring& ring = *ring_;
  std::unique_lock lock(ring.mutex);
  if (!ring.changed.wait(lock, stop, [&] { return ring.filled - ring.taken < kRingSlots; }))
    return nullptr;
  return ring.slots[ring.filled % kRingSlots].get();
}

void PrefixHasher::hand_over(std::size_t size) {
  Ring& ring = *ring_;
  {
    std::lock_guard lock(ring.mutex);
    ring.sizes[ring.filled % kRingSlots] = size;
    ++ring.filled;
  }
  ring.changed.notify_all();
}

void PrefixHasher::hash_ring(std::stop_token stop) {
  Ring& ring = *ring_;
  // However it ends, the hash moves on no more.
  struct Disarm {
    HashGate& gate;
    ~Disarm() { gate.disarm(); }
  } disarm{shared_.hash_gate};
  while (true) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(ring.mutex);
      if (!ring.changed.wait(lock, stop, [&] { return ring.taken < ring.filled || ring.done; }))
        return;
      if (ring.taken == ring.filled) return;  // done, and all of it hashed
      slot = ring.taken % kRingSlots;
    }
    // The reader does not touch a slot until it is taken.
    hash(std::span<const std::uint8_t>(ring.slots[slot].get(), ring.sizes[slot]));
    {
      std::lock_guard lock(ring.mutex);
      ++ring.taken;
    }
    ring.changed.notify_all();
  }
}

namespace {

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How many bytes the hash's share of a core is measured over: a few
// milliseconds of hashing, many scheduler slices.
constexpr std::uint64_t kShareWindowBytes = 8 * 1024 * 1024;

}  // namespace

void PrefixHasher::hash(std::span<const std::uint8_t> bytes) {
  if (!gated_) {
    std::visit([&](auto& digest) { digest.update(bytes); }, digest_);
    hashed_ += bytes.size();
    return;
  }
  const auto cpu_before = thread_cpu_time();
  const auto wall_before = std::chrono::steady_clock::now();
  std::visit([&](auto& digest) { digest.update(bytes); }, digest_);
  share_.wall += std::chrono::steady_clock::now() - wall_before;
  share_.cpu += thread_cpu_time() - cpu_before;
  share_.bytes += bytes.size();
  hashed_ += bytes.size();
  if (share_.bytes >= kShareWindowBytes) {
    held_back_ = static_cast<double>(share_.cpu.count()) <
                 held_back_below_ * static_cast<double>(share_.wall.count());
    share_ = {};
  }
  shared_.hash_gate.hashed(hashed_, held_back_);
}

Result<std::string> PrefixHasher::finish() {
  {
    std::lock_guard lock(shared_.segments_mutex);
    closed_ = true;
  }
  shared_.segments_changed.notify_all();
  if (read_thread_.joinable())
    read_thread_.join();
  else
    read_back(std::stop_token{});  // closed: hashes the prefix there is and returns
  if (hash_thread_.joinable()) hash_thread_.join();
  file_.reset();
  if (error_) return fail(std::move(*error_));
  if (hashed_ != total_)
    return fail(AppError::io(LibraryError{
        fmt::format("only {} of {} bytes could be hashed", hashed_, total_), {}, EIO}));
  return std::visit([](auto& digest) { return digest.finish_hex(); }, digest_);
}

}  // namespace tessavon
