// The two long listings (the queue and a local folder) answered page by
// page through the command table: the order holds while the list changes
// between pages, a cursor past the end answers an empty page, and the page
// size is bounded.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/paging.hpp"
#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "local/list_local_files.hpp"
#include "support/command_answer.hpp"
#include "support/engine_fakes.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace paged_listing_test {

using D = TransferDirection;
using S = TransferStatus;
namespace fs = std::filesystem;

class PagedListingTest : public ::testing::Test {
 protected:
  PagedListingTest() {
    auto s = std::make_shared<AppState>();
    s->engine = h.make_engine();
    slot.manage(s);
    register_commands(dispatcher, slot);
  }

  testing::CommandAnswer call(std::string_view name, nlohmann::json args) {
    return testing::invoke_command(dispatcher, name, std::move(args));
  }

  void add(const std::string& id, std::int64_t created_at) {
    h.enqueue(h.make_task(id, D::Upload, S::Paused, created_at));
  }

  // Every page of `name` with `args` and the page size, the ids (or names)
  // read by `key`; `between` runs after each page.
  std::vector<std::string> walk(
      std::string_view name, nlohmann::json args, std::size_t limit, const char* items,
      const char* key, const std::function<void(std::size_t, const std::string&)>& between = {}) {
    std::vector<std::string> seen;
    args["limit"] = limit;
    for (std::size_t page = 0; page < 1000; ++page) {
      auto answer = call(name, args);
      EXPECT_TRUE(answer.ok) << answer.value.dump();
      if (!answer.ok) break;
      EXPECT_LE(answer.value[items].size(), limit);
      for (const auto& item : answer.value[items]) seen.push_back(item[key].get<std::string>());
      if (between && !seen.empty()) between(page, seen.back());
      if (answer.value["nextCursor"].is_null()) break;
      args["cursor"] = answer.value["nextCursor"].get<std::string>();
    }
    return seen;
  }

  testing::EngineHarness h;
  ManagedState<AppState> slot;
  Dispatcher dispatcher;
};

TEST_F(PagedListingTest, TheQueueComesNewestFirstPageByPage) {
  for (int i = 0; i < 7; ++i) add("t" + std::to_string(i), 100 + i);
  add("same-b", 50);
  add("same-a", 50);  // equal times: by id
  auto first = call("list_transfers", {{"limit", 3}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["total"], 9);
  EXPECT_TRUE(first.value["nextCursor"].is_string());
  ASSERT_EQ(first.value["tasks"].size(), 3u);
  // Every field of a task, as the events carry it.
  EXPECT_EQ(first.value["tasks"][0],
            nlohmann::ordered_json::parse(transfer_task_json(h.task("t6").value())));

  EXPECT_EQ(
      walk("list_transfers", nlohmann::json::object(), 3, "tasks", "id"),
      (std::vector<std::string>{"t6", "t5", "t4", "t3", "t2", "t1", "t0", "same-a", "same-b"}));
  // No argument: one page of the default size.
  auto whole = call("list_transfers", nlohmann::json::object());
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(whole.value["tasks"].size(), 9u);
  EXPECT_TRUE(whole.value["nextCursor"].is_null());
}

// Tasks queued while the pages are read come before the cursor and do not
// shift what follows; a task removed meanwhile, even the cursor's own, does
// not either. Every task present throughout is listed exactly once.
TEST_F(PagedListingTest, TheQueuesPagesStayInOrderWhileTasksChange) {
  for (int i = 0; i < 20; ++i) add("t" + std::to_string(100 + i), 1000 + i);
  std::vector<std::string> order;
  for (int i = 119; i >= 100; --i) order.push_back("t" + std::to_string(i));
  std::vector<std::string> removed;
  auto seen = walk("list_transfers", nlohmann::json::object(), 4, "tasks", "id",
                   [&](std::size_t page, const std::string& last) {
                     add("new" + std::to_string(page), 5000 + static_cast<std::int64_t>(page));
                     // The cursor's own task, and the one right after it.
                     const auto at = std::ranges::find(order, last);
                     ASSERT_NE(at, order.end());
                     std::vector<std::string> gone = {last};
                     if (at + 1 != order.end()) gone.push_back(*(at + 1));
                     for (const auto& id : gone) {
                       if (h.task(id)) {
                         ASSERT_TRUE(h.engine->remove_transfer(id));
                         removed.push_back(id);
                       }
                     }
                   });
  std::vector<std::string> expected;
  for (int i = 119; i >= 100; --i) {
    const std::string id = "t" + std::to_string(i);
    const bool gone_before_listed = std::ranges::find(removed, id) != removed.end() &&
                                    std::ranges::find(seen, id) == seen.end();
    if (!gone_before_listed) expected.push_back(id);
  }
  EXPECT_EQ(seen, expected);
  // Only tasks removed before their page came are missing, and at least one was.
  EXPECT_LT(seen.size(), 20u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  for (const auto& id : seen) EXPECT_FALSE(id.starts_with("new")) << id;
}

TEST_F(PagedListingTest, ACursorPastTheEndOrNotOursAndLimitsOutOfBounds) {
  add("only", 10);
  auto first = call("list_transfers", {{"limit", 1}});
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(first.value["nextCursor"].is_null());
  // The cursor of the last task, as a page would have handed it out after it.
  auto past = call("list_transfers", {{"cursor", "10:only"}});
  ASSERT_TRUE(past.ok) << past.value.dump();
  EXPECT_EQ(past.value["tasks"].size(), 0u);
  EXPECT_TRUE(past.value["nextCursor"].is_null());
  EXPECT_EQ(past.value["total"], 1);
  auto far = call("list_transfers", {{"cursor", "-9223372036854775808:zzz"}});
  ASSERT_TRUE(far.ok);
  EXPECT_EQ(far.value["tasks"].size(), 0u);

  for (const char* cursor : {"", "only", ":only", "10:", "x:only", "99999999999999999999:a"}) {
    SCOPED_TRACE(cursor);
    auto bad = call("list_transfers", {{"cursor", cursor}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "Dữ liệu đầu vào không hợp lệ: Con trỏ trang không hợp lệ.");
  }
  const std::string bounds =
      "Dữ liệu đầu vào không hợp lệ: Số mục của một trang phải từ 1 đến 10000.";
  for (std::uint64_t limit : {0ULL, 10001ULL}) {
    SCOPED_TRACE(limit);
    auto answer = call("list_transfers", {{"limit", limit}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, bounds);
    auto local = call("list_local_files", {{"limit", limit}});
    EXPECT_FALSE(local.ok);
    EXPECT_EQ(local.value, bounds);
  }
  EXPECT_TRUE(call("list_transfers", {{"limit", 10000}}).ok);
  EXPECT_FALSE(call("list_transfers", {{"limit", -1}}).ok);
  EXPECT_FALSE(call("list_transfers", {{"limit", "5"}}).ok);
}

// Long texts in the tasks: the page stops at its byte budget before its
// count, and the next page goes on from there.
TEST_F(PagedListingTest, APageOfLargeTasksStopsAtItsByteBudget) {
  const std::string long_error(300'000, 'e');
  constexpr int kTasks = 40;  // about 12 MB in all
  for (int i = 0; i < kTasks; ++i) {
    auto t = h.make_task("big" + std::to_string(100 + i), D::Upload, S::Failed, 1000 + i);
    t.errorMessage = long_error;
    h.enqueue(t);
  }
  auto first = call("list_transfers", {{"limit", 100}});
  ASSERT_TRUE(first.ok);
  const std::size_t count = first.value["tasks"].size();
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, static_cast<std::size_t>(kTasks));
  EXPECT_LE(first.value.dump().size(), kPageByteBudget + 100);
  EXPECT_TRUE(first.value["nextCursor"].is_string());
  EXPECT_EQ(walk("list_transfers", nlohmann::json::object(), 100, "tasks", "id").size(),
            static_cast<std::size_t>(kTasks));
}

class LocalPagesTest : public PagedListingTest {
 protected:
  void touch(const std::string& name) { std::ofstream(dir.path() / name) << "x"; }
  nlohmann::json args() { return {{"path", dir.path().string()}}; }
  testing::TempDir dir;
};

TEST_F(LocalPagesTest, AFolderComesPageByPageInTheListingsOrder) {
  for (const char* name : {"b.txt", "A.txt", "Ärger", "c", "Éclair"}) touch(name);
  fs::create_directory(dir.path() / "Zoo");
  fs::create_directory(dir.path() / "alpha");
  touch(".hidden");
  const std::vector<std::string> order = {"alpha", "Zoo", "A.txt", "b.txt", "c", "Ärger", "Éclair"};
  for (std::size_t limit : {1, 2, 3, 7, 100}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(walk("list_local_files", args(), limit, "entries", "name"), order);
  }
  auto first = call("list_local_files", {{"path", dir.path().string()}, {"limit", 2}});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value["total"], 7);
  // Every page carries the folder's own fields.
  EXPECT_EQ(first.value["currentPath"], dir.path().string());
  EXPECT_FALSE(first.value["roots"].empty());
  auto last = call("list_local_files", {{"path", dir.path().string()},
                                        {"cursor", first.value["nextCursor"].get<std::string>()},
                                        {"limit", 100}});
  ASSERT_TRUE(last.ok);
  EXPECT_TRUE(last.value["nextCursor"].is_null());
  EXPECT_EQ(last.value["entries"].size(), 5u);
}

// Names come and go between two pages. A walk through the command lists
// the folder as its first page found it, less the items gone since; the
// listing without a walk's names goes on after the cursor's name in the
// folder as it is now, whether or not that name is still there. Names that
// are not UTF-8 page like any other.
TEST_F(LocalPagesTest, PagesGoOnAfterTheCursorWhileTheFolderChanges) {
  for (const char* name : {"a1", "a2", "a3", "a4", "a5", "a6"}) touch(name);
  touch(std::string("a3\xff"));  // U+FFFD in its sort name: right after a3
  auto first = call("list_local_files", {{"path", dir.path().string()}, {"limit", 3}});
  ASSERT_TRUE(first.ok);
  std::vector<std::string> seen;
  for (const auto& e : first.value["entries"]) seen.push_back(e["name"].get<std::string>());
  ASSERT_EQ(seen, (std::vector<std::string>{"a1", "a2", "a3"}));
  fs::remove(dir.path() / "a3");  // the cursor's own name
  fs::remove(dir.path() / "a5");
  touch("a0");  // before the cursor
  touch("a45");
  const std::string cursor = first.value["nextCursor"].get<std::string>();
  auto rest =
      call("list_local_files", {{"path", dir.path().string()}, {"cursor", cursor}, {"limit", 10}});
  ASSERT_TRUE(rest.ok) << rest.value.dump();
  seen.clear();
  for (const auto& e : rest.value["entries"]) seen.push_back(e["name"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::string>{"a3\xEF\xBF\xBD", "a4", "a6"}));
  EXPECT_EQ(rest.value["total"], 7);

  // Without the walk's names: the folder as it is now, after the cursor.
  auto now = list_local_files(LocalEnv::from_process(), dir.path().string(), false, cursor, 10);
  ASSERT_TRUE(now) << now.error().message();
  seen.clear();
  for (const auto& e : now->entries) seen.push_back(e.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"a3\xEF\xBF\xBD", "a4", "a45", "a6"}));
  EXPECT_EQ(now->total, 7u);
  // A new walk sees the folder as it is.
  EXPECT_EQ(walk("list_local_files", args(), 2, "entries", "name"),
            (std::vector<std::string>{"a0", "a1", "a2", "a3\xEF\xBF\xBD", "a4", "a45", "a6"}));

  auto past = call("list_local_files",
                   {{"path", dir.path().string()}, {"cursor", "f:enp6"}, {"limit", 10}});
  ASSERT_TRUE(past.ok);
  EXPECT_TRUE(past.value["entries"].empty());
  EXPECT_TRUE(past.value["nextCursor"].is_null());
  for (const char* bad_cursor : {"", "f:", "x:YQ", "fYQ", "f:***"}) {
    SCOPED_TRACE(bad_cursor);
    auto bad = call("list_local_files", {{"path", dir.path().string()}, {"cursor", bad_cursor}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "Dữ liệu đầu vào không hợp lệ: Con trỏ trang không hợp lệ.");
  }
}

}  // namespace paged_listing_test
}  // namespace tessavon
