// The workers the transfer engine moves bytes with. Start-up takes them from
// make_transfer_workers(), the one place where the real upload and download
// workers are chosen.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.hpp"

namespace tessavon {

struct TransferWorkers {
  std::shared_ptr<TransferWorker> upload;
  std::shared_ptr<TransferWorker> download;
};

// The workers of this build.
TransferWorkers make_transfer_workers();

// A worker for a direction this build cannot carry out: every run fails the
// task with `message`, so a queued task ends as failed with a clear reason
// instead of waiting for ever.
class UnsupportedTransferWorker final : public TransferWorker {
 public:
  explicit UnsupportedTransferWorker(std::string message) : message_(std::move(message)) {}
  Status run(WorkerContext& ctx) override;

 private:
  std::string message_;
};

inline constexpr const char* kUploadUnsupportedText = "Chưa hỗ trợ tải lên trong phiên bản này.";
inline constexpr const char* kDownloadUnsupportedText =
    "Chưa hỗ trợ tải xuống trong phiên bản này.";

}  // namespace tessavon
