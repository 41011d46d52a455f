// A ZIP archive written entry by entry into a file the caller has opened,
// on minizip (zlib's contributed ZIP code) behind a write buffer of our own.
// Entries carry UTF-8 names (general-purpose flag bit 11) and the fixed time
// 1980-01-01 00:00:00; they appear in the order they are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {

// Why the writer refused: its own text (minizip's code, with the system's
// error when the file failed) and the errno behind it, 0 when none.
struct ZipWriterError {
  std::string text;
  int os_error = 0;

  // Io with the system's error when there is one, else with the text.
  AppError as_io() const;
};

template <typename T = void>
using ZipWriterResult = std::expected<T, ZipWriterError>;

struct ZipFileOptions {
  bool deflate = true;
  int level = 6;  // deflate only
  // ZIP64 records for this entry. Without them an entry takes at most
  // 4,294,967,294 bytes; minizip itself would write wrapped sizes past that,
  // so the writer counts and refuses.
  bool large_file = false;
};

class ZipWriter {
 public:
  // The largest entry without ZIP64 records, in bytes.
  static constexpr std::uint64_t kMaxSmallEntry = 0xFFFF'FFFEu;

  // Takes over `file` (open for writing, empty) with a write buffer of
  // `buffer_size` bytes. `max_small_entry` lowers the limit of entries
  // without ZIP64 records (tests of the limit).
  static ZipWriterResult<std::unique_ptr<ZipWriter>> create(
      UniqueFd file, std::size_t buffer_size, std::uint64_t max_small_entry = kMaxSmallEntry);
  // Without finish(): the archive is left incomplete and the file closed.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A directory entry: `name` ends with "/", no data, stored.
  ZipWriterResult<> add_directory(const std::string& name);
  // Starts a file entry (the previous one is closed first).
  ZipWriterResult<> start_file(const std::string& name, const ZipFileOptions& options);
  // Appends to the current file entry.
  ZipWriterResult<> write(const void* data, std::size_t size);
  // Closes the last entry and writes the central directory (and the ZIP64
  // end records when the archive needs them).
  ZipWriterResult<> finish();
  // Writes out the buffer and closes the file; Io when writing fails.
  Status close_file();

  struct Output;

 private:
  ZipWriter() = default;
  ZipWriterResult<> close_entry();

  std::unique_ptr<Output> out_;
  void* zip_ = nullptr;
  std::uint64_t max_small_entry_ = kMaxSmallEntry;
  bool entry_open_ = false;
  bool entry_large_ = false;
  std::uint64_t entry_bytes_ = 0;
};

}  // namespace tessavon
