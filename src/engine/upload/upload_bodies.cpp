#include "engine/upload/upload_bodies.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessavon::upload {

namespace {

// One range of the source read at its position; the file stays open with the
// last copy of the body (libcurl may keep the request until the transfer is
// done).
class FileBody {
 public:
  FileBody(std::shared_ptr<const SourceFile> file, std::uint64_t offset, std::uint64_t length,
           std::shared_ptr<Throttle> throttle, std::stop_token stop, SentDigest* digest)
      : file_(std::move(file)),
        offset_(offset),
        length_(length),
        throttle_(std::move(throttle)),
        stop_(std::move(stop)),
        digest_(digest) {}
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  std::optional<std::size_t> read(std::span<char> buffer) {
    if (stop_.stop_requested()) return std::nullopt;
    const std::uint64_t remaining = length_ - sent_;
    if (remaining == 0) return 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({remaining, kBodyBlock, buffer.size()}));
    auto read = file_->read_at(buffer.first(want), offset_ + sent_);
    // A file that ended early makes the body fall short, which fails the send.
    if (!read || *read == 0) return std::nullopt;
    const std::size_t got = *read;
    if (!throttle_wait(*throttle_, got, stop_)) return std::nullopt;
    if (digest_) digest_->feed(offset_ + sent_, buffer.first(got));
    sent_ += got;
    return got;
  }

  bool seek(std::uint64_t position) {
    if (position > length_) return false;
    sent_ = position;
    return true;
  }

 private:
  std::shared_ptr<const SourceFile> file_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::uint64_t sent_ = 0;
  std::shared_ptr<Throttle> throttle_;
  std::stop_token stop_;
  SentDigest* digest_;
};

class PiecesBody {
 public:
  PiecesBody(MultipartPieces pieces, std::shared_ptr<Throttle> throttle, std::stop_token stop)
      : pieces_{pieces.head, pieces.file, pieces.tail},
        throttle_(std::move(throttle)),
        stop_(std::move(stop)) {}

  std::optional<std::size_t> read(std::span<char> buffer) {
    if (stop_.stop_requested()) return std::nullopt;
    while (piece_ < pieces_.size() && offset_ >= pieces_[piece_]->size()) {
      ++piece_;
      offset_ = 0;
      if (stop_.stop_requested()) return std::nullopt;
    }
    if (piece_ == pieces_.size()) return 0;
    const std::string& piece = *pieces_[piece_];
    const std::size_t n = std::min<std::size_t>(
        {piece.size() - offset_, static_cast<std::size_t>(kBodyBlock), buffer.size()});
    if (!throttle_wait(*throttle_, n, stop_)) return std::nullopt;
    std::memcpy(buffer.data(), piece.data() + offset_, n);
    offset_ += n;
    return n;
  }

  bool seek(std::uint64_t position) {
    if (position != 0) return false;
    piece_ = 0;
    offset_ = 0;
    return true;
  }

 private:
  std::array<std::shared_ptr<const std::string>, 3> pieces_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
  std::shared_ptr<Throttle> throttle_;
  std::stop_token stop_;
};

}  // namespace

void attach_file_body(http::Request& request, std::shared_ptr<const SourceFile> file,
                      std::uint64_t offset, std::uint64_t length,
                      std::shared_ptr<Throttle> throttle, std::stop_token stop,
                      ProgressReporter reporter, SentDigest* digest) {
  auto body = std::make_shared<FileBody>(std::move(file), offset, length, std::move(throttle),
                                         std::move(stop), digest);
  request.body([body](std::span<char> buffer) { return body->read(buffer); }, length,
               [body](std::uint64_t position) { return body->seek(position); });
  request.on_body_taken([reporter = std::move(reporter)](std::uint64_t taken) { reporter(taken); });
}

void attach_multipart_body(http::Request& request, const MultipartPieces& pieces,
                           std::shared_ptr<Throttle> throttle, std::stop_token stop,
                           ProgressReporter reporter) {
  auto body = std::make_shared<PiecesBody>(pieces, std::move(throttle), std::move(stop));
  request.body([body](std::span<char> buffer) { return body->read(buffer); }, pieces.length(),
               [body](std::uint64_t position) { return body->seek(position); });
  // Only the file's own bytes count: the metadata piece comes first.
  const std::uint64_t head = pieces.head->size();
  const std::uint64_t file = pieces.file->size();
  // Watching what the server took costs the request a connection of its
  // own (a handshake, a round trip or more away): worth it for a body that
  // takes a while, not for the many small files of a folder, whose progress
  // comes whole with Drive's answer.
  if (file < kTakenWatchFloor) return;
  request.on_body_taken([reporter = std::move(reporter), head, file](std::uint64_t taken) {
    reporter(std::min(taken > head ? taken - head : 0, file));
  });
}

}  // namespace tessavon::upload
