// The engine's upload worker: moves one upload task's local file into its
// Drive folder. An identical file already there (same name, size and MD5)
// ends the task as skipped; a file of 1 byte to 5 MiB without a stored
// session goes up in one multipart request; every other file goes through a
// resumable session in chunks whose size follows the measured speed, and a
// stopped or interrupted upload continues from what Drive holds. A task is
// completed only when Drive has answered with the new file's record.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/engine.hpp"

namespace tessavon {

struct UploadWorkerOptions {
  // The application's own folder of ZIP job archives
  // ({data folder}/temp_archives). A file uploaded from
  // {temp_archives_dir}/{job}/{name} is deleted once Drive holds it, and
  // when its task is cancelled, removed or fails; empty: nothing is ever
  // deleted.
  std::filesystem::path temp_archives_dir;
};

class UploadWorker final : public TransferWorker {
 public:
  explicit UploadWorker(UploadWorkerOptions options) : options_(std::move(options)) {}
  Status run(WorkerContext& ctx) override;
  void task_ended(const TransferTask& task) override;
  std::optional<std::string_view> limit_wait(const AppError& error) const override;
  std::string account(const DriveClient* drive) const override;
  std::shared_ptr<DriveClient> drive_for(const std::shared_ptr<DriveClient>& drive,
                                         const std::string& account) const override;
  bool has_room(const DriveClient* drive, std::uint64_t bytes) const override;
  std::optional<std::string> shared_drive_of(const DriveClient* drive,
                                             const std::string& folder_id) const override;

 private:
  UploadWorkerOptions options_;
};

// The worker the start-up hook gives the engine: archives of the ZIP jobs
// lie in {data_dir}/temp_archives.
std::shared_ptr<TransferWorker> make_upload_worker(const std::filesystem::path& data_dir);

}  // namespace tessavon
