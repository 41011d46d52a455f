// Writes one ZIP job's archive: scans the inputs, then writes the directory
// entries and the files (read in 256 KiB blocks) into a new archive file,
// reporting progress and stopping at the job's cancellation. Runs on the
// job's own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "local/zip_writer.hpp"

namespace tessavon {

inline constexpr std::size_t kZipBlockSize = 262'144;
// Entries of at least this many bytes get ZIP64 records (a decimal threshold,
// safely below 4 GiB).
inline constexpr std::uint64_t kZip64Threshold = 4'000'000'000;
// Reports come at most this often, besides the first (after the scan) and
// the last (every file written).
inline constexpr std::chrono::milliseconds kZipReportInterval{120};

struct ZipReport {
  std::uint64_t processed_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t files_done = 0;
  std::uint64_t total_files = 0;
  std::optional<std::string> current_file;
  // Entry names of the files left out so far: they vanished or could not
  // be read while the archive was written.
  std::vector<std::string> skipped_files;
};

struct ZipBuildRequest {
  std::filesystem::path archive_path;
  std::vector<std::string> inputs;
  std::string compression_level;  // "store", "max", anything else: balanced
  std::stop_token stop;
  std::function<void(const ZipReport&)> report;
  std::shared_ptr<Clock> clock;
  // The archive file already taken for this job (opened for writing, empty);
  // without it the file is created here, never over an existing one.
  UniqueFd claimed_file;
};

// "store": stored; "max": deflate 9; anything else: deflate 6.
ZipFileOptions zip_entry_options(const std::string& compression_level, std::uint64_t size);

// Answers the finished archive's size. The archive itself is never read
// into itself. A file that vanished or cannot be opened by the time it is
// written is left out (no entry), and one whose reading fails part-way keeps
// the bytes read so far; either way it is named in the reports'
// skipped_files and the archive goes on. Io, InvalidInput (nothing usable to
// archive; or the writer's refusal, in its three texts) or Cancelled. On any
// failure an archive file this build created (or was handed) is deleted;
// folders it created stay.
Result<std::uint64_t> build_zip_archive(ZipBuildRequest request);

}  // namespace tessavon
