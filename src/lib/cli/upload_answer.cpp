/*
 * Builds once, on first call, the JSON record that reads an UploadAnswer under the name
 * QueuedUploads, with both keys, tasks and invalidNames, required.
 */
#include "lib/cli/upload_answer.hpp"

namespace tessavon::cli {

const json::Record<UploadAnswer>& json_record(std::type_identity<UploadAnswer>) {
  static const auto record = json::Record<UploadAnswer>("QueuedUploads")
                                 .required("tasks", &UploadAnswer::tasks)
                                 .required("invalidNames", &UploadAnswer::invalidNames);
  return record;
}

}  // namespace tessavon::cli
