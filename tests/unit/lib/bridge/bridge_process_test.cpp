// The headless bridge as a real process: start-up, the command table and the
// line protocol, spoken over its standard input and output.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/oauth_config.hpp"
#include "store/db.hpp"
#include "store/settings.hpp"
#include "store/transfer_rows.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#ifndef TESSAVON_BRIDGE_PATH
#error "TESSAVON_BRIDGE_PATH comes from the build"
#endif
#ifndef TESSAVON_DEMO_SERVER_PATH
#error "TESSAVON_DEMO_SERVER_PATH comes from the build"
#endif

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::SpawnOptions;
using testing::Subprocess;
using testing::TempDir;

class Bridge {
 public:
  explicit Bridge(const std::filesystem::path& data_dir, std::vector<std::string> extra = {})
      : process_(spawn_options(data_dir, std::move(extra))) {}

  Subprocess& process() { return process_; }

  void send(const json& request) { process_.write_stdin(request.dump() + "\n"); }

  // The answer line of `id`; events and other answers read meanwhile are
  // kept.
  std::optional<ordered_json> answer(const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto it = answers_.find(id); it != answers_.end()) return it->second;
      if (!read_one(deadline)) break;
    }
    ADD_FAILURE() << "no answer for " << id << "; error output:\n" << process_.stderr_text();
    return std::nullopt;
  }

  // Sends one request and answers its whole answer line.
  ordered_json call(const std::string& cmd, json args = json::object()) {
    const std::string id = "c" + std::to_string(++next_id_);
    send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return answer(id).value_or(ordered_json());
  }

  // Reads until an event line from the `from`th on satisfies `pred`. A wait
  // that ends without one says what did come, with the bridge's log, since a
  // task that never got there leaves no other trace.
  std::optional<ordered_json> event(const std::function<bool(const ordered_json&)>& pred,
                                    std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::size_t seen = from;
    while (std::chrono::steady_clock::now() < deadline) {
      for (; seen < events_.size(); ++seen)
        if (pred(events_[seen])) return events_[seen];
      if (!read_one(deadline)) break;
    }
    std::string came;
    for (std::size_t i = from; i < events_.size(); ++i) came += events_[i].dump() + "\n";
    ADD_FAILURE() << "no such event within 30 s; events from " << from << ":\n"
                  << came << "error output:\n"
                  << process_.stderr_text();
    return std::nullopt;
  }

  std::size_t events_seen() const { return events_.size(); }

  // Reads every line left until the output ends.
  void drain() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (read_one(deadline)) {
    }
  }

  const std::vector<std::string>& raw_lines() const { return raw_; }

 private:
  static SpawnOptions spawn_options(const std::filesystem::path& data_dir,
                                    std::vector<std::string> extra) {
    SpawnOptions o;
    o.argv = {TESSAVON_BRIDGE_PATH,
              "--data-dir",
              data_dir.string(),
              "--drive-api-base",
              "http://127.0.0.1:9/drive/v3",
              "--upload-base",
              "http://127.0.0.1:9/upload/drive/v3"};
    o.argv.insert(o.argv.end(), extra.begin(), extra.end());
    // Info logs on, to show that none reaches the protocol's output.
    o.env["TESSAVON_LOG"] = "tessavon_lib=debug";
    o.env["SSL_CERT_FILE"] = std::nullopt;
    o.env["CURL_CA_BUNDLE"] = std::nullopt;
    return o;
  }

  bool read_one(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto line = process_.read_line(left);
    if (!line) return false;
    raw_.push_back(*line);
    auto message = ordered_json::parse(*line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
      ADD_FAILURE() << "a line that is not a JSON object: " << *line;
      return true;
    }
    if (message.contains("event")) {
      events_.push_back(std::move(message));
    } else {
      const std::string id =
          message["id"].is_string() ? message["id"].get<std::string>() : message["id"].dump();
      EXPECT_FALSE(answers_.contains(id)) << "answered twice: " << id;
      answers_[id] = std::move(message);
    }
    return true;
  }

  Subprocess process_;
  int next_id_ = 0;
  std::map<std::string, ordered_json> answers_;
  std::vector<ordered_json> events_;
  std::vector<std::string> raw_;
};

ordered_json ok(const ordered_json& value) {
  return ordered_json{{"ok", value}};
}

ordered_json err(const std::string& text) {
  return ordered_json{{"err", text}};
}

// The answer without its id.
ordered_json body(ordered_json answer) {
  answer.erase("id");
  return answer;
}

TEST(BridgeProcess, EveryCommandOfTheTableAnswers) {
  TempDir dir;
  Bridge bridge(dir / "data");
  ASSERT_TRUE(bridge.process().started());

  const auto defaults = ordered_json::parse(settings_json(default_settings()));
  EXPECT_EQ(body(bridge.call("get_settings")), ok(defaults));
  EXPECT_EQ(
      body(bridge.call("list_transfers")),
      ok(ordered_json{{"tasks", ordered_json::array()}, {"nextCursor", nullptr}, {"total", 0}}));

  // A task id that names no task is an error, never a success for nothing.
  for (const char* cmd :
       {"pause_transfer", "resume_transfer", "cancel_transfer", "remove_transfer"})
    EXPECT_EQ(body(bridge.call(cmd, {{"taskId", "no-such-task"}})),
              err("Dữ liệu đầu vào không hợp lệ: Không tìm thấy tác vụ no-such-task."))
        << cmd;
  for (const char* cmd : {"pause_all", "cancel_all", "clear_finished"})
    EXPECT_EQ(body(bridge.call(cmd)), ok(nullptr)) << cmd;
  // The two that set tasks going say how many: none here.
  EXPECT_EQ(body(bridge.call("resume_all")), ok(ordered_json{{"resumed", 0}}));
  EXPECT_EQ(body(bridge.call("retry_failed")), ok(ordered_json{{"retried", 0}}));

  // The Drive file commands with nothing to do send nothing to Drive.
  const json no_ids = {{"fileIds", json::array()}};
  EXPECT_EQ(body(bridge.call("move_drive_files",
                             {{"fileIds", json::array()}, {"targetParentId", "root"}})),
            ok(ordered_json::array()));
  EXPECT_EQ(body(bridge.call("restore_drive_files", no_ids)), ok(0));
  EXPECT_EQ(body(bridge.call("revoke_drive_share_links", no_ids)), ok(0));
  EXPECT_EQ(
      body(bridge.call("delete_drive_files", {{"fileIds", json::array()}, {"permanent", true}})),
      ok(ordered_json::parse(R"({"deletedIds":[],"failed":[]})")));
  EXPECT_EQ(body(bridge.call("remove_shared_drive_files", no_ids)),
            ok(ordered_json::parse(R"({"deletedIds":[],"failed":[]})")));
  EXPECT_EQ(body(bridge.call("create_drive_share_links", no_ids)),
            ok(ordered_json::parse(R"({"links":[],"failed":[]})")));

  // The queue and account commands, before anyone has signed in.
  EXPECT_EQ(body(bridge.call("enqueue_uploads", {{"paths", json::array()}})),
            ok(ordered_json::parse(R"({"tasks":[],"invalidNames":[]})")));
  EXPECT_EQ(body(bridge.call("enqueue_downloads", {{"items", json::array()}})),
            ok(ordered_json::array()));
  EXPECT_EQ(body(bridge.call("enqueue_download_from_links", {{"rawInput", "hello"}})),
            err("Dữ liệu đầu vào không hợp lệ: Không nhận diện được link hoặc ID Google Drive "
                "hợp lệ."));
  const auto signed_out = ordered_json::parse(
      R"({"configured":false,"authenticated":false,"hasBuiltinOauth":false,)"
      R"("usingCustomOauth":false,"clientIdPreview":null,"userEmail":null,"userName":null,)"
      R"("userPhoto":null,"storageUsed":null,"storageLimit":null,"needsSignIn":false,"accounts":[]})");
  if (!builtin_oauth_client()) {  // a built-in client would show in the status
    EXPECT_EQ(body(bridge.call("get_auth_status")), ok(signed_out));
    EXPECT_EQ(body(bridge.call("sign_out")), ok(signed_out));
  }
  EXPECT_EQ(body(bridge.call("switch_google_account", {{"email", "a@b.c"}})),
            err("Lỗi xác thực Google OAuth: Không tìm thấy tài khoản a@b.c trong danh sách đã "
                "đăng nhập."));

  // update_settings answers the settings as normalised and stored, in field
  // order, and they are live at once.
  ordered_json wanted = defaults;
  wanted["downloadStreams"] = 99;
  wanted["minimizeToTray"] = false;
  wanted["speedLimitMbps"] = 12.5;
  ordered_json normalised = wanted;
  normalised["downloadStreams"] = 16;
  const auto updated = bridge.call("update_settings", {{"settings", wanted}});
  EXPECT_EQ(body(updated), ok(normalised));
  EXPECT_EQ(body(bridge.call("get_settings")), ok(normalised));

  // Unknown keys are ignored.
  EXPECT_EQ(
      body(bridge.call("list_transfers", {{"unexpected", true}})),
      ok(ordered_json{{"tasks", ordered_json::array()}, {"nextCursor", nullptr}, {"total", 0}}));

  bridge.process().close_stdin();
  EXPECT_EQ(bridge.process().wait(30s), 0);
  // The settings were stored under "app_settings".
  auto db = open_db(dir / "data");
  ASSERT_TRUE(db);
  EXPECT_EQ(kv_get(*db, kAppSettingsKey).value(), normalised.dump());
  // Logs went to the error output only.
  EXPECT_NE(bridge.process().stderr_text().find("tessavon_lib::setup"), std::string::npos);
}

TEST(BridgeProcess, NamesAndArgumentsThatDoNotFitAreAnsweredWithExactTexts) {
  TempDir dir;
  Bridge bridge(dir / "data");
  ASSERT_TRUE(bridge.process().started());

  struct Case {
    std::string cmd;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"Get_settings", json::object(), "Command Get_settings not found"},
      {"get_settings ", json::object(), "Command get_settings  not found"},
      {"get", json::object(), "Command get not found"},
      // The Drive commands check their input before they look for a token.
      {"list_drive_files",
       {{"folderId", " root"}},
       "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ:  root"},
      {"list_drive_files",
       {{"folderId", "root"}},
       "Lỗi xác thực Google OAuth: Bạn chưa đăng nhập tài khoản Google Drive."},
      {"get_drive_thumbnail",
       {{"fileId", "a/b"}, {"mimeType", "image/png"}, {"size", 1}},
       "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ."},
      {"get_drive_thumbnail",
       {{"fileId", "a"}, {"mimeType", "image/png"}, {"size", -1}},
       "invalid args `size` for command `get_drive_thumbnail`: invalid value: integer `-1`, "
       "expected u64"},
      // Commands whose bodies this build does not have.
      {"compress_and_enqueue_upload", json::object(),
       "invalid args `paths` for command `compress_and_enqueue_upload`: command "
       "compress_and_enqueue_upload missing required key paths"},
      {"pause_transfer", json::object(),
       "invalid args `taskId` for command `pause_transfer`: command pause_transfer missing "
       "required key taskId"},
      // Null is no text: only optional arguments take it as absent.
      {"remove_transfer",
       {{"taskId", nullptr}},
       "invalid args `taskId` for command `remove_transfer`: invalid type: null, expected a "
       "string"},
      {"cancel_transfer",
       {{"taskId", 5}},
       "invalid args `taskId` for command `cancel_transfer`: invalid type: integer `5`, "
       "expected a string"},
      {"update_settings", json::object(),
       "invalid args `settings` for command `update_settings`: command update_settings missing "
       "required key settings"},
      {"update_settings",
       {{"settings", "fast"}},
       "invalid args `settings` for command `update_settings`: invalid type: string \"fast\", "
       "expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(body(bridge.call(c.cmd, c.args)), (ordered_json{{"err", c.error}}));
  }

  // A record with a field of the wrong type names the field.
  auto settings = json::parse(settings_json(default_settings()));
  settings["downloadStreams"] = "eight";
  const auto answer = bridge.call("update_settings", {{"settings", settings}});
  ASSERT_TRUE(answer.contains("err"));
  EXPECT_TRUE(answer["err"].get<std::string>().starts_with(
      "invalid args `settings` for command `update_settings`: invalid type: string \"eight\", "
      "expected u8"))
      << answer.dump();
  // Nothing was stored by the refused calls.
  EXPECT_EQ(body(bridge.call("get_settings")),
            ok(ordered_json::parse(settings_json(default_settings()))));
}

TEST(BridgeProcess, ConcurrentCommandsAreAnsweredIndependently) {
  TempDir dir;
  Bridge bridge(dir / "data");
  ASSERT_TRUE(bridge.process().started());

  // All requests are written before any answer is read; each is answered
  // once, under its own id, with its own result.
  std::string batch;
  for (int i = 0; i < 24; ++i) {
    json request{{"id", "r" + std::to_string(i)}};
    if (i % 3 == 0) {
      request["cmd"] = "get_settings";
    } else if (i % 3 == 1) {
      request["cmd"] = "list_transfers";
    } else {
      request["cmd"] = "pause_transfer";
      request["args"] = json::object();
    }
    batch += request.dump() + "\n";
  }
  // Two more with ids that are not texts come back as they were sent.
  batch += R"({"id": 7, "cmd": "pause_all"})"
           "\n";
  batch += R"({"id": {"n": 1}, "cmd": "nope_command"})"
           "\n";
  bridge.process().write_stdin(batch);

  for (int i = 0; i < 24; ++i) {
    const std::string id = "r" + std::to_string(i);
    auto answer = bridge.answer(id);
    ASSERT_TRUE(answer) << id;
    if (i % 3 == 0)
      EXPECT_TRUE((*answer)["ok"].is_object()) << answer->dump();
    else if (i % 3 == 1)
      EXPECT_EQ((*answer)["ok"]["tasks"], ordered_json::array());
    else
      EXPECT_TRUE((*answer)["err"].get<std::string>().starts_with("invalid args `taskId`"));
  }
  bridge.process().close_stdin();
  bridge.drain();
  EXPECT_EQ(bridge.process().wait(30s), 0);
  std::vector<std::string> odd;
  for (const auto& line : bridge.raw_lines())
    if (line.starts_with("{\"id\":7") || line.starts_with("{\"id\":{")) odd.push_back(line);
  std::sort(odd.begin(), odd.end());
  EXPECT_EQ(odd,
            (std::vector<std::string>{R"({"id":7,"ok":null})",
                                      R"({"id":{"n":1},"err":"Command nope_command not found"})"}));
}

TEST(BridgeProcess, TransferEventsArriveAsLines) {
  TempDir dir;
  {
    auto db = open_db(dir / "data");
    ASSERT_TRUE(db);
    TransferTask t;
    t.id = "task-1";
    t.direction = TransferDirection::Upload;
    t.status = TransferStatus::Running;  // comes back paused
    t.fileName = "a.bin";
    t.localPath = (dir / "a.bin").string();
    t.driveParentId = "root";
    t.totalBytes = 10;
    t.protocol = "H2";
    t.createdAt = 1;
    t.updatedAt = 1;
    ASSERT_TRUE(upsert_transfer(*db, t));
  }
  Bridge bridge(dir / "data");
  ASSERT_TRUE(bridge.process().started());

  auto listed = bridge.call("list_transfers");
  ASSERT_EQ(listed["ok"]["tasks"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["ok"]["tasks"][0]["status"], "paused");

  auto stats = bridge.event([](const ordered_json& e) { return e["event"] == "transfer:stats"; });
  ASSERT_TRUE(stats);
  EXPECT_TRUE((*stats)["payload"].contains("timestampMs")) << stats->dump();

  EXPECT_EQ(body(bridge.call("resume_transfer", {{"taskId", "task-1"}})), ok(nullptr));
  auto failed = bridge.event([](const ordered_json& e) {
    return e["event"] == "transfer:update" && e["payload"]["status"] == "failed";
  });
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["payload"]["id"], "task-1");
  // The real upload worker runs it: the local file is gone.
  EXPECT_EQ((*failed)["payload"]["errorMessage"],
            "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");
  // The task first went back into the queue.
  EXPECT_TRUE(bridge.event([](const ordered_json& e) {
    return e["event"] == "transfer:update" && e["payload"]["status"] == "queued";
  }));

  // The failed task is set going again, and the answer counts it.
  EXPECT_EQ(body(bridge.call("retry_failed")), ok(ordered_json{{"retried", 1}}));
  bridge.process().close_stdin();
  EXPECT_EQ(bridge.process().wait(30s), 0);
}

TEST(BridgeProcess, StartUpFailuresEndTheBridgeWithTheirText) {
  TempDir dir;
  std::filesystem::create_directories(dir / "data");
  { std::ofstream(dir / "data" / "thumbs") << "file"; }
  Bridge thumbs(dir / "data");
  ASSERT_TRUE(thumbs.process().started());
  EXPECT_EQ(thumbs.process().wait(30s), 1);
  EXPECT_NE(thumbs.process().stderr_text().find("File exists (os error 17)"), std::string::npos)
      << thumbs.process().stderr_text();
  EXPECT_EQ(thumbs.process().read_to_end(5s), "") << "nothing on the protocol's output";

  Bridge unknown(dir / "other", {"--verbose", "yes"});
  EXPECT_EQ(unknown.process().wait(30s), 2);
  EXPECT_NE(unknown.process().stderr_text().find("unknown option --verbose"), std::string::npos);
}

// What scripts/demo runs: the demo server signs its account in and the
// program, pointed at it, starts signed in; every sample file comes down
// whole (ranged streams included) and an upload goes up.
TEST(BridgeProcess, TheDemoStartsSignedInAndEverySampleTransferCompletes) {
  TempDir dir;
  SpawnOptions server_options;
  server_options.argv = {TESSAVON_DEMO_SERVER_PATH, "--data-dir", (dir / "data").string()};
  Subprocess server(server_options);
  ASSERT_TRUE(server.started());
  auto port = server.read_line(30s);
  ASSERT_TRUE(port) << server.stderr_text();
  const std::string base = "http://127.0.0.1:" + *port;
  Bridge bridge(dir / "data",
                {"--drive-api-base", base + "/drive/v3", "--upload-base", base + "/upload/drive/v3",
                 "--oauth-token-url", base + "/token", "--oauth-auth-url", base + "/auth"});
  ASSERT_TRUE(bridge.process().started());

  auto status = bridge.call("get_auth_status")["ok"];
  EXPECT_EQ(status["configured"], true) << status.dump();
  EXPECT_EQ(status["authenticated"], true);
  EXPECT_EQ(status["needsSignIn"], false);
  EXPECT_EQ(status["userEmail"], "demo@tessavon.test");
  EXPECT_TRUE(status["storageLimit"].is_number()) << status.dump();
  EXPECT_EQ(status["usingCustomOauth"], true) << "the demo's own client";

  // Everything in My Drive, folders included, into one target folder.
  auto listing = bridge.call("list_drive_files", {{"folderId", "root"}})["ok"];
  ASSERT_TRUE(listing.is_array()) << listing.dump();
  json items = json::array();
  for (const auto& f : listing)
    items.push_back({{"fileId", f["id"]},
                     {"name", f["name"]},
                     {"size", f["size"]},
                     {"mimeType", f["mimeType"]},
                     {"isFolder", f["isFolder"]},
                     {"md5Checksum", f["md5Checksum"]}});
  const auto target = dir / "downloads";
  std::filesystem::create_directories(target);
  auto queued =
      bridge.call("enqueue_downloads", {{"items", items}, {"targetDir", target.string()}});
  ASSERT_TRUE(queued.contains("ok")) << queued.dump();
  const auto upload = dir / "gửi lên.txt";
  { std::ofstream(upload) << std::string(300 * 1024, 'u'); }
  auto sent = bridge.call("enqueue_uploads", {{"paths", {upload.string()}}});
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();

  // Every task ends; none may fail.
  ordered_json tasks;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (;;) {
    // Each round waits for news that came after its own listing.
    const std::size_t listed_after = bridge.events_seen();
    tasks = bridge.call("list_transfers")["ok"]["tasks"];
    bool open = tasks.empty();
    for (const auto& t : tasks) {
      ASSERT_NE(t["status"], "failed") << t.dump();
      if (t["status"] != "completed") open = true;
    }
    if (!open) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << tasks.dump();
    bridge.event([](const ordered_json& e) { return e["event"] == "transfer:update"; },
                 listed_after);
  }
  EXPECT_EQ(tasks.size(), 7u) << tasks.dump();  // the six sample files and the upload
  EXPECT_EQ(std::filesystem::file_size(target / "video-demo.mp4"), 3u * 1024 * 1024);
  EXPECT_EQ(std::filesystem::file_size(target / "Ảnh gia đình" / "núi.png"), 96u * 1024);
  EXPECT_EQ(std::filesystem::file_size(target / "Ảnh gia đình" / "biển.jpg"), 48u * 1024);

  bridge.process().close_stdin();
  EXPECT_EQ(bridge.process().wait(30s), 0);
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(30s), 0);
}

}  // namespace
}  // namespace tessavon
