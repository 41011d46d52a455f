// The workers the transfer engine moves bytes with. Start-up takes them from
// make_transfer_workers(), the one place where they are chosen.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/engine.hpp"

namespace tessavon {

struct TransferWorkers {
  std::shared_ptr<TransferWorker> upload;
  std::shared_ptr<TransferWorker> download;
};

// The real upload and download workers; uploads of finished ZIP archives
// clean up under `data_dir`/temp_archives.
TransferWorkers make_transfer_workers(const std::filesystem::path& data_dir);

}  // namespace tessavon
