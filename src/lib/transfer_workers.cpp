/*
 * Builds the engine's workers: an upload worker bound to data_dir and a new download worker.
 */
#include "lib/transfer_workers.hpp"

#include "engine/download/downloader.hpp"
#include "engine/upload/upload_worker.hpp"

namespace tessavon {

TransferWorkers make_transfer_workers(const std::filesystem::path& data_dir) {
  return {make_upload_worker(data_dir), std::make_shared<DownloadWorker>()};
}

}  // namespace tessavon
