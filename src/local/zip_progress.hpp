// The "zip:progress" event: where one ZIP job stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/event_sink.hpp"
#include "base/json_record.hpp"

namespace tessavon {

inline constexpr std::string_view kZipProgressEvent = "zip:progress";

struct ZipProgress {
  std::string jobId;
  std::string archiveName;
  std::string status;  // "compressing", "completed", "failed", "cancelled"
  std::uint64_t processedBytes = 0;
  std::uint64_t totalBytes = 0;
  std::optional<std::string> currentFile;
  std::uint64_t filesDone = 0;
  std::uint64_t totalFiles = 0;
  std::optional<std::string> error;
  bool keepLocalCopy = false;
  std::optional<std::string> localDir;
  // Entry names of the files left out because they vanished or could not be
  // read during the job.
  std::vector<std::string> skippedFiles;
};

// Keys in declaration order, absent values as null.
const json::Record<ZipProgress>& json_record(std::type_identity<ZipProgress>);
std::string zip_progress_json(const ZipProgress& progress);
void emit_zip_progress(EventSink& events, const ZipProgress& progress);

}  // namespace tessavon
