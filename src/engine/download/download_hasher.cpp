#include "engine/download/download_hasher.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace tessavon {

namespace {

constexpr std::size_t kReadBlockBytes = 1024 * 1024;

}  // namespace

std::uint64_t contiguous_prefix(const std::vector<TransferSegment>& segments) {
  std::uint64_t prefix = 0;
  for (const auto& s : segments) {
    if (s.start != prefix) break;
    const std::uint64_t length = s.end - s.start + 1;
    prefix += std::min(s.downloaded, length);
    if (s.downloaded < length) break;
  }
  return prefix;
}

std::optional<ExpectedDigest> expected_digest(const DownloadValues& values) {
  if (values.expected_sha256 && !values.expected_sha256->empty())
    return ExpectedDigest{ExpectedDigest::Kind::Sha256, *values.expected_sha256};
  if (values.expected_md5) return ExpectedDigest{ExpectedDigest::Kind::Md5, *values.expected_md5};
  return std::nullopt;
}

PrefixHasher::PrefixHasher(DownloadShared& shared, std::uint64_t total, ExpectedDigest::Kind kind,
                           Pace pace)
    : shared_(shared), file_(shared.part_file), total_(total) {
  if (kind == ExpectedDigest::Kind::Sha256) digest_.emplace<Sha256>();
  if (pace == Pace::AsItGrows)
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

PrefixHasher::~PrefixHasher() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void PrefixHasher::run(std::stop_token stop) {
  // Not zeroed, and no larger than the file: most downloads are small.
  const auto buffer_size =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(total_, 1, kReadBlockBytes));
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size);
  while (true) {
    std::uint64_t target = 0;
    {
      std::unique_lock lock(shared_.segments_mutex);
      shared_.segments_changed.wait(lock, stop, [&] {
        target = std::min(contiguous_prefix(shared_.segments), total_);
        return closed_ || target > hashed_;
      });
      if (stop.stop_requested()) return;
      if (target <= hashed_) return;  // closed, and nothing more will come
    }
    // The file is read without the lock: bytes below the prefix are never
    // written again.
    while (hashed_ < target) {
      if (stop.stop_requested()) return;
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, target - hashed_));
      auto got = file_->read_at(std::span(buffer.get(), want), hashed_);
      if (!got) {
        error_ = std::move(got.error());
        return;
      }
      if (*got != want) {
        error_ = AppError::io(LibraryError{
            fmt::format("the partial file ended at byte {} of {}", hashed_ + *got, total_),
            {},
            EIO});
        return;
      }
      std::visit(
          [&](auto& digest) { digest.update(std::span<const std::uint8_t>(buffer.get(), want)); },
          digest_);
      hashed_ += want;
    }
  }
}

Result<std::string> PrefixHasher::finish() {
  {
    std::lock_guard lock(shared_.segments_mutex);
    closed_ = true;
  }
  shared_.segments_changed.notify_all();
  if (thread_.joinable())
    thread_.join();
  else
    run(std::stop_token{});  // closed: hashes the prefix there is and returns
  file_.reset();
  if (error_) return fail(std::move(*error_));
  if (hashed_ != total_)
    return fail(AppError::io(LibraryError{
        fmt::format("only {} of {} bytes could be hashed", hashed_, total_), {}, EIO}));
  return std::visit([](auto& digest) { return digest.finish_hex(); }, digest_);
}

}  // namespace tessavon
