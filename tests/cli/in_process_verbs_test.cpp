// The verbs that work in-process have a runner in the engine's command line,
// and the lean command line reads the engine's upload answer as written.

#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "base/json_record.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "lib/cli/local/in_process_verbs.hpp"
#include "lib/cli/upload_answer.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {
namespace {

// The verbs that verb_table() marks with InProcessVerb and the names in in_process_runners() must
// form the same set. A runner listed twice or holding a null function fails on its own, before the
// two sets are compared.
TEST(InProcessVerbs, EachVerbTheTableMarksHasARunnerAndNoOtherDoes) {
  std::set<std::string> marked;
  for (const Verb& verb : verb_table())
    if (std::holds_alternative<InProcessVerb>(verb.run)) marked.emplace(verb.name);
  std::set<std::string> run;
  for (const InProcessRunner& runner : in_process_runners()) {
    EXPECT_TRUE(run.emplace(runner.verb).second) << "twice: " << runner.verb;
    EXPECT_NE(runner.run, nullptr) << runner.verb;
  }
  EXPECT_EQ(marked, run);
  // Naming two verbs that must be marked keeps the test from passing when both the table and the
  // runners come up empty.
  EXPECT_TRUE(marked.contains("accounts authorize"));
  EXPECT_TRUE(marked.contains("token create"));
}

TEST(UploadAnswer, ReadsWhatTheEngineWrites) {
  QueuedUploads queued;
  TransferTask task;
  task.id = "t-1";
  task.fileName = "ảnh.jpg";
  task.localPath = "/home/a/ảnh.jpg";
  task.status = TransferStatus::Queued;
  queued.tasks.push_back(copy_transfer_task(task));
  queued.invalidNames = {"/home/a/tên lạ"};
  // The engine writes with queued_uploads_json and the command line reads with
  // read_json<UploadAnswer>. The task must come back equal to the original, including its
  // non-ASCII names, and so must invalidNames.
  auto read = ::tessavon::json::read_json<UploadAnswer>(queued_uploads_json(queued));
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->tasks.size(), 1u);
  EXPECT_EQ(read->tasks[0], task);
  EXPECT_EQ(read->invalidNames, queued.invalidNames);

  // An answer with no invalidNames field must fail to read instead of yielding an empty list.
  EXPECT_FALSE(::tessavon::json::read_json<UploadAnswer>(R"({"tasks":[]})"))
      << "invalidNames is required";
}

}  // namespace
}  // namespace tessavon::cli
