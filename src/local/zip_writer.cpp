/*
 * Writes a ZIP archive through minizip into an already open descriptor, with every minizip read,
 * write and seek routed through callbacks into a buffered Output. Entries are opened by
 * add_directory or start_file, each of which first closes the entry before it, filled by write,
 * and closed by the next entry or by finish. finish can leave bytes in the buffer, so close_file
 * must follow it to flush them and release the descriptor.
 */
#include "local/zip_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <minizip/zip.h>

namespace tessavon {

// The archive file behind minizip: a buffer of pending bytes written with
// pwrite at their own offset, so minizip's seeks back to a local header (to
// fill in sizes and CRC) just write out the buffer and move the position.
struct ZipWriter::Output {
  UniqueFd fd;
  std::vector<char> buffer;
  std::size_t used = 0;
  std::uint64_t start = 0;  // file offset of buffer[0]
  std::uint64_t end = 0;    // file size as written so far
  int error = 0;            // first errno; once set, every call fails
  bool discard = false;     // an abandoned archive: accept and drop

  // Writes at an absolute offset, looping because pwrite may write fewer bytes than asked and
  // retrying after EINTR; any other failure keeps its errno in error. end only grows, so writing
  // back over a local header never shrinks it.
  bool write_out(const char* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd.get(), data, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
      if (offset > end) end = offset;
    }
    return true;
  }
  // start moves past the buffered bytes whether or not they reach the file, so tell stays start +
  // used; in discard mode they are just dropped.
  bool flush() {
    if (error != 0) return false;
    if (discard || used == 0) {
      start += used;
      used = 0;
      return true;
    }
    if (!write_out(buffer.data(), used, start)) return false;
    start += used;
    used = 0;
    return true;
  }
  // Returns the count taken, 0 on failure. Data that would overflow the buffer flushes it first,
  // and data at least as large as the whole buffer then goes straight to the file at start.
  // Example: a 64-byte buffer holding 60 bytes gets 10 more; the 60 are written and the 10 are
  // buffered at old start + 60.
  std::size_t write(const char* data, std::size_t size) {
    if (error != 0) return 0;
    if (used + size > buffer.size()) {
      if (!flush()) return 0;
      if (size >= buffer.size()) {
        if (!discard && !write_out(data, size, start)) return 0;
        start += size;
        return size;
      }
    }
    std::memcpy(buffer.data() + used, data, size);
    used += size;
    return size;
  }
  bool seek(std::uint64_t position) {
    if (!flush()) return false;
    start = position;
    return true;
  }
};

namespace {

using Output = ZipWriter::Output;

// The opaque pointer set in create becomes the stream handed to every other callback, which is why
// each casts it back to Output.
voidpf open_cb(voidpf opaque, const void*, int) {
  return opaque;
}
uLong read_cb(voidpf, voidpf, void*, uLong) {
  return 0;
}
uLong write_cb(voidpf, voidpf stream, const void* buf, uLong size) {
  return static_cast<uLong>(
      static_cast<Output*>(stream)->write(static_cast<const char*>(buf), size));
}
// Buffered bytes already have their place from start onward, so they count in the position.
ZPOS64_T tell_cb(voidpf, voidpf stream) {
  const auto* out = static_cast<Output*>(stream);
  return out->start + out->used;
}
// SEEK_SET counts from 0. For SEEK_END the size is the larger of end and start + used, because
// buffered bytes may lie past what the file holds.
long seek_cb(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* out = static_cast<Output*>(stream);
  std::uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    base = out->start + out->used;
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    base = out->end > out->start + out->used ? out->end : out->start + out->used;
  return out->seek(base + offset) ? 0 : -1;
}
// The file stays open: close_file() writes out the rest and reports it.
int close_cb(voidpf, voidpf) {
  return 0;
}
int error_cb(voidpf, voidpf stream) {
  return static_cast<Output*>(stream)->error != 0;
}

constexpr uLong kUtf8NamesFlag = 0x800;
constexpr uLong kDos1980 = 0x0021'0000;  // 1980-01-01 00:00:00 in MS-DOS date/time
constexpr uLong kDosDirectoryAttribute = 0x10;

std::string code_name(int code) {
  switch (code) {
    case ZIP_ERRNO:
      return "I/O error";
    case ZIP_PARAMERROR:
      return "invalid parameter";
    case ZIP_BADZIPFILE:
      return "bad zip file";
    case ZIP_INTERNALERROR:
      return "internal error";
    default:
      return fmt::format("error {}", code);
  }
}

}  // namespace

AppError ZipWriterError::as_io() const {
  if (os_error != 0) return AppError::io_errno(os_error);
  return AppError::io(LibraryError{text, {}});
}

// On failure zip_ stays null, so the dropped writer calls no zipClose.
ZipWriterResult<std::unique_ptr<ZipWriter>> ZipWriter::create(UniqueFd file,
                                                              std::size_t buffer_size,
                                                              std::uint64_t max_small_entry) {
  std::unique_ptr<ZipWriter> writer(new ZipWriter());
  writer->max_small_entry_ = max_small_entry;
  writer->out_ = std::make_unique<Output>();
  writer->out_->fd = std::move(file);
  writer->out_->buffer.resize(buffer_size);
  zlib_filefunc64_def io{};
  io.zopen64_file = open_cb;
  io.zread_file = read_cb;
  io.zwrite_file = write_cb;
  io.ztell64_file = tell_cb;
  io.zseek64_file = seek_cb;
  io.zclose_file = close_cb;
  io.zerror_file = error_cb;
  io.opaque = writer->out_.get();
  writer->zip_ = zipOpen2_64("archive", APPEND_STATUS_CREATE, nullptr, &io);
  if (writer->zip_ == nullptr) return std::unexpected(ZipWriterError{"cannot start the archive"});
  return writer;
}

ZipWriter::~ZipWriter() {
  if (zip_ != nullptr) {
    // Frees minizip's state; whatever it still writes is dropped.
    out_->discard = true;
    zipClose(zip_, nullptr);
  }
}

namespace {

// Only ZIP_ERRNO with a recorded errno carries the system's text and errno; other codes have none
// behind them.
ZipWriterError failure(int code, const Output& out) {
  if (code == ZIP_ERRNO && out.error != 0)
    return {fmt::format("{}: {}", code_name(code), std::strerror(out.error)), out.error};
  return {code_name(code), 0};
}

}  // namespace

// entry_open_ is cleared before closing, so a close that fails is not tried again by the next
// entry or by finish.
ZipWriterResult<> ZipWriter::close_entry() {
  if (!entry_open_) return {};
  entry_open_ = false;
  const int rc = zipCloseFileInZip(zip_);
  if (rc != ZIP_OK) return std::unexpected(failure(rc, *out_));
  return {};
}

// Opened stored (method 0, level 0) with the directory attribute and closed at once, so no data
// can follow.
ZipWriterResult<> ZipWriter::add_directory(const std::string& name) {
  if (auto closed = close_entry(); !closed) return closed;
  zip_fileinfo info{};
  info.dosDate = kDos1980;
  info.external_fa = kDosDirectoryAttribute;
  const int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         0, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                         nullptr, 0, 0, kUtf8NamesFlag, 0);
  if (rc != ZIP_OK) return std::unexpected(failure(rc, *out_));
  entry_open_ = true;
  return close_entry();
}

ZipWriterResult<> ZipWriter::start_file(const std::string& name, const ZipFileOptions& options) {
  if (auto closed = close_entry(); !closed) return closed;
  zip_fileinfo info{};
  info.dosDate = kDos1980;
  const int method = options.deflate ? Z_DEFLATED : 0;
  const int level = options.deflate ? options.level : 0;
  // The last argument asks minizip for ZIP64 records for this entry.
  const int rc = zipOpenNewFileInZip4_64(
      zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0, -MAX_WBITS,
      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NamesFlag, options.large_file ? 1 : 0);
  if (rc != ZIP_OK) return std::unexpected(failure(rc, *out_));
  entry_open_ = true;
  entry_large_ = options.large_file;
  entry_bytes_ = 0;
  return {};
}

ZipWriterResult<> ZipWriter::write(const void* data, std::size_t size) {
  if (!entry_open_) return std::unexpected(ZipWriterError{"no entry is open"});
  // Compared against the room left so entry_bytes_ + size cannot overflow; the whole call is
  // refused before any byte goes out. Example: limit 100 with 90 written refuses 11 and accepts
  // 10.
  if (!entry_large_ && size > max_small_entry_ - entry_bytes_)
    return std::unexpected(ZipWriterError{"entry too large without ZIP64", EFBIG});
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // zipWriteInFileInZip takes an unsigned int length.
    const std::size_t part = std::min<std::size_t>(size, 1u << 30);
    const int rc = zipWriteInFileInZip(zip_, bytes, static_cast<unsigned>(part));
    if (rc != ZIP_OK) return std::unexpected(failure(rc, *out_));
    bytes += part;
    size -= part;
    entry_bytes_ += part;
  }
  return {};
}

// zipClose runs even when closing the entry failed, so minizip's state is freed either way, and
// zip_ is nulled so the destructor does not close again; the entry's error is reported first.
ZipWriterResult<> ZipWriter::finish() {
  auto closed = close_entry();
  const int rc = zipClose(zip_, nullptr);
  zip_ = nullptr;
  if (!closed) return closed;
  if (rc != ZIP_OK) return std::unexpected(failure(rc, *out_));
  return {};
}

// flush fails at once for an error recorded earlier, so any earlier write failure surfaces here;
// the descriptor is released whether or not the flush worked.
Status ZipWriter::close_file() {
  const bool flushed = out_->flush();
  out_->fd = UniqueFd();
  if (!flushed) return fail(AppError::io_errno(out_->error));
  return {};
}

}  // namespace tessavon
