// What the engine's `enqueue_uploads` answers, as the command line reads it:
// the tasks made and the paths left out for names that are not valid UTF-8.
// The engine writes it from its QueuedUploads, whose record lives with the
// upload code; the lean `tessavon` does not link that code, so it reads the
// same keys with a record of its own, held to the engine's by a test.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "base/json_record.hpp"
#include "store/transfer_task.hpp"

namespace tessavon::cli {

struct UploadAnswer {
  std::vector<TransferTask> tasks;
  std::vector<std::string> invalidNames;
};
const ::tessavon::json::Record<UploadAnswer>& json_record(std::type_identity<UploadAnswer>);

}  // namespace tessavon::cli
