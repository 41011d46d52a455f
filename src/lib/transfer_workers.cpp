#include "lib/transfer_workers.hpp"

namespace tessavon {

Status UnsupportedTransferWorker::run(WorkerContext& ctx) {
  // A stop that came before the run is still a pause or a cancel, not a
  // failure.
  if (ctx.control && ctx.control->stop_requested()) return fail(ctx.stop_error());
  return fail(AppError::invalid_input(message_));
}

TransferWorkers make_transfer_workers() {
  // Swap in the real UploadWorker / DownloadWorker here once they exist.
  return {std::make_shared<UnsupportedTransferWorker>(kUploadUnsupportedText),
          std::make_shared<UnsupportedTransferWorker>(kDownloadUnsupportedText)};
}

}  // namespace tessavon
