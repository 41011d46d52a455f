#include "engine/upload/source_file.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fd_io.hpp"

namespace tessavon::upload {

namespace {

SourceStamp stamp_of(const struct stat& st) {
  return SourceStamp{
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

Result<std::shared_ptr<SourceFile>> SourceFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO or device in the file's place must not hang the open;
  // it is refused right after.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
  if (!S_ISREG(st.st_mode)) {
    return fail(AppError::io(
        LibraryError{"the upload source is not a regular file: " + path.string(), {}, EINVAL}));
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return std::shared_ptr<SourceFile>(new SourceFile(std::move(fd), path, stamp_of(st)));
}

Status SourceFile::check_unchanged() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return fail(AppError::io_errno(errno));
  if (stamp_of(st) != stamp_) return fail(source_changed_error(path_));
  return {};
}

Result<std::size_t> SourceFile::read_at(std::span<char> buffer, std::uint64_t offset) const {
  return read_fully_at(fd_.get(), std::as_writable_bytes(buffer), offset);
}

Result<std::string> SourceFile::read_all() const {
  std::string bytes(static_cast<std::size_t>(stamp_.size), '\0');
  const std::size_t n = TV_TRY(read_at(bytes, 0));
  // A file that shrank, grew or was rewritten while it was read is not the
  // file that was measured.
  if (n != bytes.size()) return fail(source_changed_error(path_));
  TV_CHECK(check_unchanged());
  return bytes;
}

AppError source_changed_error(const std::filesystem::path& path) {
  return AppError::io(LibraryError{
      fmt::format("Tệp nguồn đã thay đổi trong khi tải lên, hãy thử lại: {}", path.string()),
      {},
      ESTALE});
}

AppError upload_md5_mismatch_error(std::string_view drive_md5, std::string_view sent_md5) {
  return AppError::checksum(fmt::format(
      "MD5 của tệp trên Google Drive không khớp với những gì đã gửi (Google Drive {}, đã gửi {}).",
      drive_md5, sent_md5));
}

void SentDigest::feed(std::uint64_t offset, std::span<const char> bytes) {
  const std::uint64_t end = offset + bytes.size();
  // Only the bytes that continue the counted prefix: a resend below it is
  // the same bytes again, and a gap above it cannot be hashed in order.
  if (offset > hashed_ || end <= hashed_) return;
  md5_.update(
      std::string_view(bytes.data() + (hashed_ - offset), static_cast<std::size_t>(end - hashed_)));
  hashed_ = end;
}

Status SentDigest::catch_up(const SourceFile& file, std::uint64_t to, std::stop_token stop) {
  std::vector<char> buffer(1'048'576);
  while (hashed_ < to) {
    if (stop.stop_requested()) return fail(AppError::cancelled());
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - hashed_));
    const std::size_t n = TV_TRY(file.read_at(std::span(buffer.data(), want), hashed_));
    if (n == 0) return fail(source_changed_error(file.path()));
    md5_.update(std::string_view(buffer.data(), n));
    hashed_ += n;
  }
  return {};
}

std::string SentDigest::finish_hex() {
  hashed_ = 0;
  return md5_.finish_hex();
}

}  // namespace tessavon::upload
