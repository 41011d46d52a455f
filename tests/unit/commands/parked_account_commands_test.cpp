// While an account's uploads wait for Google (the daily upload limit), the
// same account's Drive commands and downloads go on: through the command
// table, the real upload and download workers and the test server's limits.
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "engine/download/downloader.hpp"
#include "support/command_answer.hpp"
#include "support/limit_routes.hpp"
#include "support/media_routes.hpp"
#include "support/test_content.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
namespace {

using testing::eventually;

constexpr std::uint64_t MiB = 1'048'576;
// The fixture's user as the test server knows it (its grant).
constexpr const char* kAccount = "refresh-0";

class ParkedAccountCommandsTest : public ::testing::Test {
 protected:
  ParkedAccountCommandsTest() {
    limits.follow_sessions(fx.uploads);
    fx.download_worker = std::make_shared<DownloadWorker>();
    AppSettings settings = default_settings();
    settings.maxConcurrentUploads = 1;
    fx.make_engine(settings);
    state->tokens = fx.f.tokens;
    state->drive = fx.drive;
    state->engine = fx.engine;
    state->clock = fx.f.clock;
    state->data_dir = fx.f.dir.path();
    slot.manage(state);
    register_commands(dispatcher, slot);
  }

  testing::CommandAnswer call(std::string_view name, nlohmann::json args) {
    return testing::invoke_command(dispatcher, name, std::move(args));
  }

  nlohmann::ordered_json ok(std::string_view name, nlohmann::json args) {
    auto reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }

  // One pass and the end of every job it started.
  void pass() {
    fx.engine->scheduler_pass();
    ASSERT_TRUE(eventually([&] { return fx.engine->job_count() == 0; }));
  }

  TransferTask task(const std::string& id) { return fx.task(id); }

  testing::UploadFixture fx;
  testing::MediaRoutes media{fx.f.server};
  testing::ServerLimits limits{fx.f.server, [oauth = &fx.f.oauth](const std::string& token) {
                                 return oauth->grant_of(token);
                               }};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  ManagedState<AppState> slot;
  Dispatcher dispatcher;  // last: waits for running commands before the rest goes
};

std::vector<std::string> names_of(const nlohmann::ordered_json& list) {
  std::vector<std::string> names;
  for (const auto& item : list) names.push_back(item["name"].get<std::string>());
  return names;
}

TEST_F(ParkedAccountCommandsTest, DriveCommandsAndDownloadsGoOnWhileTheAccountsUploadsWait) {
  limits.set_upload_cap(kAccount, MiB / 2);
  const auto a = fx.write_file("a.bin", MiB, 1).string();
  const auto b = fx.write_file("b.bin", MiB, 2).string();
  const auto queued =
      ok("enqueue_uploads", {{"paths", {a, b}}, {"driveParentId", "root"}})["tasks"];
  ASSERT_EQ(queued.size(), 2u);
  pass();
  std::vector<std::string> uploads;
  for (const auto& t : queued) uploads.push_back(t["id"].get<std::string>());
  for (const auto& id : uploads) ASSERT_EQ(task(id).waitReason, "uploadCap") << id;
  const int refused = limits.refused_uploads(kAccount);
  ASSERT_TRUE(fx.engine->upload_parks().find("").has_value());

  // The Drive commands of the parked account answer.
  const auto folder = ok("create_drive_folder", {{"name", "Báo cáo"}, {"parentId", "root"}});
  const std::string folder_id = folder["id"].get<std::string>();
  ok("rename_drive_file", {{"fileId", folder_id}, {"newName", "Báo cáo 2026"}});
  const std::string content = testing::test_content(7, 300'000);
  const std::string file_id = fx.f.server.with_drive([&](testing::DriveState& d) {
    return d.add_file("sổ sách.bin", folder_id, content, "application/octet-stream");
  });
  const auto root = names_of(ok("list_drive_files", {{"folderId", "root"}}));
  EXPECT_NE(std::find(root.begin(), root.end(), "Báo cáo 2026"), root.end());
  EXPECT_EQ(names_of(ok("list_drive_files", {{"folderId", folder_id}})),
            std::vector<std::string>{"sổ sách.bin"});

  // So does a download of the same account: it runs and arrives whole.
  const auto target = fx.files.path() / "tải về";
  std::filesystem::create_directories(target);
  const auto down = ok("enqueue_downloads", {{"items",
                                              {{{"fileId", file_id},
                                                {"name", "sổ sách.bin"},
                                                {"size", content.size()},
                                                {"mimeType", "application/octet-stream"},
                                                {"isFolder", false}}}},
                                             {"targetDir", target.string()}});
  ASSERT_EQ(down.size(), 1u);
  const std::string download = down[0]["id"].get<std::string>();
  ASSERT_TRUE(eventually([&] {
    pass();
    return task(download).status == TransferStatus::Completed;
  })) << task(download).errorMessage.value_or("");
  std::ifstream in(target / "sổ sách.bin", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), content);

  // Meanwhile the uploads still wait and sent nothing more: no command or
  // pass became a probe before its time.
  for (const auto& id : uploads) {
    EXPECT_EQ(task(id).status, TransferStatus::Queued) << id;
    EXPECT_EQ(task(id).waitReason, "uploadCap") << id;
  }
  EXPECT_EQ(limits.refused_uploads(kAccount), refused);
  EXPECT_TRUE(fx.engine->upload_parks().find("").has_value());
}

}  // namespace
}  // namespace tessavon
