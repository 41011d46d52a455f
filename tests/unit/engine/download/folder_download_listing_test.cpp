// Folder downloads through the command table read every Drive folder whole,
// however many pages it takes, and a listing that cannot be finished fails
// the call with how far it got instead of queueing part of the folder.
#include <filesystem>
#include <future>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "drive_api/drive_file.hpp"
#include "support/command_answer.hpp"
#include "support/download_fixture.hpp"

namespace tessavon {
namespace folder_download_listing_test {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::DriveState;
using testing::Fault;
using ::testing::HasSubstr;

// enqueue_downloads over an engine whose download worker nothing starts.
struct ListingHarness {
  ListingHarness() {
    f.start_engine(f.settings(), std::make_shared<testing::FakeWorker>(),
                   /*run_scheduler=*/false);
    auto s = std::make_shared<AppState>();
    s->engine = f.engine;
    s->clock = f.drive.clock;
    register_commands(dispatcher, slot);
    slot.manage(s);
  }

  testing::CommandAnswer enqueue_folder(const std::string& id, const std::string& name) {
    nlohmann::json item = {{"fileId", id},
                           {"name", name},
                           {"size", 0},
                           {"mimeType", std::string(kFolderMimeType)},
                           {"isFolder", true}};
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    dispatcher.invoke("enqueue_downloads",
                      CommandPayload{nlohmann::json{{"items", nlohmann::json::array({item})},
                                                    {"targetDir", f.downloads.path().string()}}},
                      [promise](CommandReply r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from enqueue_downloads";
      return {false, "no answer"};
    }
    return testing::read_answer(future.get());
  }

  std::string add_folder(const std::string& name, const std::string& parent = "root") {
    return f.drive.server.with_drive([&](DriveState& d) { return d.add_folder(name, parent); });
  }
  void add_files(const std::string& parent, int count, const std::string& prefix = "f") {
    f.drive.server.with_drive([&](DriveState& d) {
      for (int i = 0; i < count; ++i)
        d.add_file(fmt::format("{}{:05}.txt", prefix, i), parent, "x");
    });
  }
  std::size_t listing_requests() { return f.drive.server.requests_to("/drive/v3/files").size(); }

  DownloadFixture f;
  ManagedState<AppState> slot;
  Dispatcher dispatcher;
};

TEST(FolderDownloadListingTest, AFolderPastTenThousandChildrenIsQueuedWhole) {
  ListingHarness h;
  const auto big = h.add_folder("Big");
  h.add_files(big, 10'050);
  h.f.drive.server.clear_requests();

  auto answer = h.enqueue_folder(big, "Big");
  ASSERT_TRUE(answer.ok) << answer.value.dump().substr(0, 500);
  ASSERT_EQ(answer.value.size(), 10'050u);
  EXPECT_EQ(h.f.engine->list_transfers().size(), 10'050u);
  // Drive's pages hold at most 1,000 files: eleven pages, the last one short.
  EXPECT_EQ(h.listing_requests(), 11u);
  EXPECT_EQ(answer.value.back()["fileName"], "f10049.txt");
  EXPECT_EQ(answer.value.back()["localPath"],
            (h.f.downloads.path() / "Big" / "f10049.txt").string());
}

TEST(FolderDownloadListingTest, AListingThatCannotBeFinishedQueuesNothingAndSaysHowFarItGot) {
  ListingHarness h;
  const auto top = h.add_folder("Top");
  const auto small = h.add_folder("A", top);
  h.add_files(small, 2, "a");
  const auto big = h.add_folder("Big", top);
  h.add_files(big, 1'500, "b");
  // Every page after a folder's first fails, on every attempt.
  h.f.drive.server.script("GET", "/drive/v3/files", std::vector<Fault>(50, Fault::respond(503, "")),
                          "pageToken");

  auto answer = h.enqueue_folder(top, "Top");
  ASSERT_FALSE(answer.ok);
  // Top's two entries, A's two files and Big's first page of 1,000.
  EXPECT_THAT(answer.value.get<std::string>(),
              HasSubstr("Không liệt kê được hết thư mục trên Google Drive (mới liệt kê được 1004 "
                        "mục) nên chưa tải mục nào"));
  EXPECT_THAT(answer.value.get<std::string>(), HasSubstr("(503)"));
  EXPECT_TRUE(h.f.engine->list_transfers().empty());
  EXPECT_FALSE(fs::exists(h.f.downloads.path() / "Top"));

  // Once Drive answers again the same folder is queued whole.
  h.f.drive.server.clear_faults();
  auto again = h.enqueue_folder(top, "Top");
  ASSERT_TRUE(again.ok) << again.value.dump().substr(0, 500);
  EXPECT_EQ(again.value.size(), 1'502u);
  EXPECT_TRUE(fs::is_directory(h.f.downloads.path() / "Top" / "Big"));
}

}  // namespace folder_download_listing_test
}  // namespace tessavon
