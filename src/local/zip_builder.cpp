#include "local/zip_builder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "local/zip_scan.hpp"
#include "platform/file_stat.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

void add_saturating(std::uint64_t& total, std::uint64_t n) {
  total = n > UINT64_MAX - total ? UINT64_MAX : total + n;
}

Status cancelled_check(const std::stop_token& stop) {
  if (stop.stop_requested()) return fail(AppError::cancelled());
  return {};
}

AppError zip_write_error(const ZipWriterError& e) {
  return AppError::invalid_input("Lỗi nén tệp vào ZIP: " + e.text);
}
AppError zip_finish_error(const ZipWriterError& e) {
  return AppError::invalid_input("Lỗi hoàn tất file ZIP: " + e.text);
}

// Steps that write the archive; the caller deletes the file on failure.
class ArchiveWrite {
 public:
  ArchiveWrite(ZipBuildRequest& request, const ZipPlan& plan)
      : request_(request), plan_(plan), block_(kZipBlockSize, '\0') {}

  Status run(UniqueFd archive) {
    auto writer = ZipWriter::create(std::move(archive), kZipBlockSize);
    if (!writer) return fail(writer.error().as_io());
    ZipWriter& zip = **writer;
    for (const std::string& dir : plan_.directories) {
      TV_CHECK(cancelled_check(request_.stop));
      if (auto added = zip.add_directory(dir); !added)
        return fail(AppError::invalid_input("Lỗi tạo thư mục ZIP: " + added.error().text));
    }
    last_report_ = request_.clock->now();
    for (const ZipInputFile& file : plan_.files) TV_CHECK(write_file(zip, file));
    // The end is always reported, however soon after the report before it.
    if (unreported_ && !plan_.files.empty()) report(files_done_, plan_.files.back().name);
    if (auto finished = zip.finish(); !finished) return fail(zip_finish_error(finished.error()));
    return zip.close_file();
  }

 private:
  Status write_file(ZipWriter& zip, const ZipInputFile& file) {
    TV_CHECK(cancelled_check(request_.stop));
    // Never through a link put in the file's place since the scan; a pipe put
    // there must not hang the open (its read then fails).
    UniqueFd source(::open(file.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!source || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      // Gone (or replaced by something else) since the scan: left out.
      skipped_.push_back(file.name);
      ++files_done_;
      unreported_ = true;
      report_when_due(file.name);
      return {};
    }
    if (auto started =
            zip.start_file(file.name, zip_entry_options(request_.compression_level, file.size));
        !started)
      return fail(zip_write_error(started.error()));
    for (;;) {
      TV_CHECK(cancelled_check(request_.stop));
      const ssize_t n = ::read(source.get(), block_.data(), block_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        // The entry keeps what was read; the file is named as not whole.
        skipped_.push_back(file.name);
        break;
      }
      if (n == 0) break;
      if (auto written = zip.write(block_.data(), static_cast<std::size_t>(n)); !written)
        return fail(written.error().as_io());
      add_saturating(processed_, static_cast<std::uint64_t>(n));
      unreported_ = true;
      report_when_due(file.name);
    }
    ++files_done_;
    unreported_ = true;
    // Per file only when the interval allows: each report is an event the
    // window handles on its main thread, and an archive may hold 100,000s of
    // small files.
    report_when_due(file.name);
    return {};
  }

  void report_when_due(const std::string& name) {
    const auto now = request_.clock->now();
    if (now - last_report_ < kZipReportInterval) return;
    last_report_ = now;
    report(files_done_, name);
  }

  void report(std::uint64_t files_done, const std::string& name) {
    unreported_ = false;
    if (request_.report)
      request_.report(
          {processed_, plan_.total_bytes, files_done, plan_.files.size(), name, skipped_});
  }

  ZipBuildRequest& request_;
  const ZipPlan& plan_;
  std::vector<char> block_;
  std::uint64_t processed_ = 0;
  std::uint64_t files_done_ = 0;
  std::vector<std::string> skipped_;
  bool unreported_ = false;  // progress since the last report
  Clock::Instant last_report_{};
};

// Removes the archive this build owns when it fails.
struct ArchiveFileGuard {
  const fs::path& path;
  bool owned = false;
  bool keep = false;
  ~ArchiveFileGuard() {
    if (owned && !keep) ::unlink(path.c_str());
  }
};

}  // namespace

ZipFileOptions zip_entry_options(const std::string& compression_level, std::uint64_t size) {
  ZipFileOptions options;
  if (compression_level == "store") {
    options.deflate = false;
    options.level = 0;
  } else {
    options.deflate = true;
    options.level = compression_level == "max" ? 9 : 6;
  }
  options.large_file = size >= kZip64Threshold;
  return options;
}

Result<std::uint64_t> build_zip_archive(ZipBuildRequest request) {
  ArchiveFileGuard guard{request.archive_path, static_cast<bool>(request.claimed_file)};
  std::error_code ec;
  const fs::path parent = request.archive_path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(AppError::io_errno(ec.value()));
  }

  UniqueFd file = std::move(request.claimed_file);
  if (!file) {
    // O_EXCL: a file that appeared at this name is never truncated.
    file = UniqueFd(::open(request.archive_path.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!file) return fail(AppError::io_errno(errno));
    guard.owned = true;
  }
  // The archive exists before the walk, so a walk over the folder it lies in
  // knows it and never reads it into itself.
  struct stat own {};
  if (::fstat(file.get(), &own) != 0) return fail(AppError::io_errno(errno));

  const ZipPlan plan =
      scan_zip_inputs(request.inputs, ZipExcludedFile{own.st_dev, own.st_ino}, request.stop);
  // A stop during the scan leaves a partial plan: cancelled, never archived.
  TV_CHECK(cancelled_check(request.stop));
  if (plan.seen.empty())
    return fail(AppError::invalid_input("Không tìm thấy tệp hoặc thư mục hợp lệ để nén."));
  if (request.report) request.report({0, plan.total_bytes, 0, plan.files.size(), std::nullopt, {}});

  ArchiveWrite write(request, plan);
  TV_CHECK(write.run(std::move(file)));

  guard.keep = true;
  const FileStat st = TV_TRY(stat_path(request.archive_path, LinkMode::Follow));
  return st.size;
}

}  // namespace tessavon
