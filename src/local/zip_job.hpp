// ZIP jobs: compress_and_enqueue_upload checks the request, fixes the
// archive's name and place, registers the job and starts it; the job writes
// the archive, queues it as one upload into the chosen Drive folder and
// reports through "zip:progress". An archive the user does not keep goes to
// {data folder}/temp_archives/{job id}/ and the upload worker deletes it once
// Drive holds it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/event_sink.hpp"
#include "engine/engine.hpp"
#include "local/zip_jobs.hpp"

namespace tessavon {

struct ZipJobServices {
  std::shared_ptr<TransferEngine> engine;
  // Not owned: the application state holds the registry, and destroying it
  // waits for every job first.
  ZipJobRegistry* registry = nullptr;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Clock> clock;
  // The application's data folder; empty when it could not be resolved.
  std::filesystem::path data_dir;
  // The user's Downloads folder, where kept archives go without a local
  // folder; nullopt when there is none.
  std::optional<std::filesystem::path> downloads_dir;
};

struct ZipRequest {
  std::vector<std::string> paths;
  std::string archive_name;
  std::string compression_level;
  bool keep_local_copy = false;
  std::optional<std::string> local_dir;
  std::optional<std::string> drive_parent_id;
};

// Answers the new job's id; the job runs on. Refused (InvalidInput, nothing
// started or emitted): no paths, an invalid archive name, a Drive folder id
// that cannot receive uploads, no data folder (temporary archive) or no
// folder to keep the archive in.
Result<std::string> compress_and_enqueue_upload(const ZipJobServices& services, ZipRequest request);

// Cancels the job with that id (blanks around it ignored); an unknown or
// finished job is no error.
void cancel_zip_job(ZipJobRegistry& registry, const std::string& job_id);

}  // namespace tessavon
