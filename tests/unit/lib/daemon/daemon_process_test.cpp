// The daemon as a real process against the demo's test server: its socket
// answers the command table, a second engine for the data folder is refused,
// a kill -9 leaves a socket file the next start takes over, the queue and
// its task ids survive, a client that comes back with `since` is told to
// read again, and no GTK library is loaded.
#include <poll.h>
#include <sys/socket.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/unix_socket.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#ifndef TESSAVON_DAEMON_PATH
#error "TESSAVON_DAEMON_PATH comes from the build"
#endif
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
using testing::SpawnOptions;
using testing::Subprocess;
using testing::TempDir;

// A client of the daemon's socket, one JSON text per line.
class DaemonClient {
 public:
  explicit DaemonClient(UniqueFd fd) : fd_(std::move(fd)) {}

  json call(const std::string& method, const json& params = json::object()) {
    const int id = ++next_id_;
    send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
    for (;;) {
      auto m = next();
      if (m.is_null()) return m;
      if (m.contains("id") && m["id"] == id) return m;
      events_.push_back(std::move(m));
    }
  }
  // The next notification, those that came during calls first.
  json event() {
    if (!events_.empty()) {
      json e = std::move(events_.front());
      events_.erase(events_.begin());
      return e;
    }
    return next();
  }

 private:
  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // The next line read, null at the end or after 60 s.
  json next() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        json m = json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        return m;
      }
      if (std::chrono::steady_clock::now() > deadline) return json();
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof(chunk), 0);
      if (n <= 0) return json();
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  UniqueFd fd_;
  std::string buffer_;
  int next_id_ = 0;
  std::vector<json> events_;
};

class DaemonProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SpawnOptions server_options;
    server_options.argv = {TESSAVON_DEMO_SERVER_PATH, "--data-dir", data_dir().string()};
    server_ = std::make_unique<Subprocess>(server_options);
    ASSERT_TRUE(server_->started());
    auto port = server_->read_line(30s);
    ASSERT_TRUE(port) << server_->stderr_text();
    base_ = "http://127.0.0.1:" + *port;
  }
  void TearDown() override {
    if (server_) server_->signal(SIGTERM);
  }

  std::filesystem::path data_dir() const { return dir_ / "data"; }
  std::filesystem::path socket() const { return *engine_socket_path(data_dir()); }

  std::vector<std::string> engine_args(const char* program) const {
    return {program,
            "--data-dir",
            data_dir().string(),
            "--drive-api-base",
            base_ + "/drive/v3",
            "--upload-base",
            base_ + "/upload/drive/v3",
            "--oauth-token-url",
            base_ + "/token",
            "--oauth-auth-url",
            base_ + "/auth"};
  }
  std::unique_ptr<Subprocess> start_daemon() {
    SpawnOptions o;
    o.argv = engine_args(TESSAVON_DAEMON_PATH);
    o.env["DISPLAY"] = std::nullopt;
    o.env["WAYLAND_DISPLAY"] = std::nullopt;
    o.env["SSL_CERT_FILE"] = std::nullopt;
    o.env["CURL_CA_BUNDLE"] = std::nullopt;
    return std::make_unique<Subprocess>(o);
  }
  // A connection once the daemon `pid` serves (a socket file left by an
  // earlier one refuses meanwhile).
  std::optional<DaemonClient> connect(Subprocess& daemon) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && daemon.running()) {
      if (auto fd = connect_unix_socket(socket())) {
        auto peer = peer_credentials(fd->get());
        if (peer && peer->pid == daemon.pid()) return DaemonClient(std::move(*fd));
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the daemon never served; its log:\n" << daemon.stderr_text();
    return std::nullopt;
  }

  TempDir dir_;
  std::unique_ptr<Subprocess> server_;
  std::string base_;
};

TEST_F(DaemonProcessTest, ServesTheCommandTableAndRefusesASecondEngineForItsFolder) {
  auto daemon = start_daemon();
  ASSERT_TRUE(daemon->started());
  auto client = connect(*daemon);
  ASSERT_TRUE(client);

  auto info = client->call("engine_info");
  EXPECT_EQ(info["result"]["host"], "daemon") << info.dump();
  EXPECT_EQ(info["result"]["pid"], daemon->pid());
  EXPECT_EQ(info["result"]["dataDir"], data_dir().string());
  auto status = client->call("get_auth_status");
  EXPECT_EQ(status["result"]["authenticated"], true) << status.dump();
  EXPECT_EQ(status["result"]["userEmail"], "demo@tessavon.test");
  auto missing = client->call("switch_google_account", {{"email", "a@b.c"}});
  EXPECT_EQ(missing["error"]["code"], -32000);
  EXPECT_EQ(missing["error"]["message"],
            "Lỗi xác thực Google OAuth: Không tìm thấy tài khoản a@b.c trong danh sách đã đăng "
            "nhập.");
  EXPECT_EQ(client->call("no_such_command")["error"]["message"],
            "Command no_such_command not found");

  // The process is GTK-free: nothing of GTK or WebKit is mapped.
  std::ifstream maps("/proc/" + std::to_string(daemon->pid()) + "/maps");
  const std::string mapped(std::istreambuf_iterator<char>(maps), {});
  ASSERT_FALSE(mapped.empty());
  EXPECT_EQ(mapped.find("libgtk"), std::string::npos);
  EXPECT_EQ(mapped.find("libwebkit"), std::string::npos);
  EXPECT_EQ(mapped.find("libgdk"), std::string::npos);

  // A second daemon and the bridge for the same folder leave it alone.
  const std::string running = "Tessavon đang chạy rồi, pid " + std::to_string(daemon->pid());
  auto second = start_daemon();
  EXPECT_EQ(second->wait(60s), 6);
  EXPECT_NE(second->stderr_text().find(running), std::string::npos) << second->stderr_text();
  SpawnOptions bridge_options;
  bridge_options.argv = engine_args(TESSAVON_BRIDGE_PATH);
  Subprocess bridge(bridge_options);
  EXPECT_EQ(bridge.wait(60s), 6);
  EXPECT_NE(bridge.stderr_text().find(running), std::string::npos) << bridge.stderr_text();
  EXPECT_EQ(client->call("engine_info")["result"]["pid"], daemon->pid()) << "still serving";

  // SIGTERM: a clean stop that takes its socket file with it.
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(60s), 0) << daemon->stderr_text();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket())));
  EXPECT_NE(daemon->stderr_text().find("stopped"), std::string::npos) << "logs on stderr";
}

// The pid file is not the lock: removed by hand under a running daemon, a
// second daemon for the folder is still refused, so two engines never write
// one database. And the socket, the owner's own door, writes nothing into
// the data folder either: a Drive file named daemon.conf is not downloaded
// there.
TEST_F(DaemonProcessTest, TheLockHoldsWithoutItsFileAndTheSocketWritesNothingIntoTheDataFolder) {
  auto daemon = start_daemon();
  ASSERT_TRUE(daemon->started());
  auto client = connect(*daemon);
  ASSERT_TRUE(client);
  ASSERT_TRUE(std::filesystem::remove(data_dir() / "engine.lock"));
  auto second = start_daemon();
  EXPECT_EQ(second->wait(60s), 6) << second->stderr_text();
  EXPECT_NE(second->stderr_text().find("Tessavon đang chạy rồi"), std::string::npos)
      << second->stderr_text();
  EXPECT_EQ(client->call("engine_info")["result"]["pid"], daemon->pid()) << "still serving";

  const json refused =
      client->call("enqueue_downloads", {{"items",
                                          {{{"fileId", "1daemonConfPlantedByAColleague0"},
                                            {"name", "daemon.conf"},
                                            {"size", 41},
                                            {"mimeType", "text/plain"},
                                            {"isFolder", false}}}},
                                         {"targetDir", data_dir().string()}});
  EXPECT_EQ(refused["error"]["message"],
            "Dữ liệu đầu vào không hợp lệ: Không ghi được vào thư mục dữ liệu của Tessavon; hãy "
            "chọn một thư mục khác.")
      << refused.dump();
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "daemon.conf"));

  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(60s), 0) << daemon->stderr_text();
}

TEST_F(DaemonProcessTest, AfterAKillTheNextStartKeepsTheQueueAndAReturningClientRereads) {
  auto daemon = start_daemon();
  ASSERT_TRUE(daemon->started());
  auto client = connect(*daemon);
  ASSERT_TRUE(client);
  const auto subscribed = client->call("subscribe");
  ASSERT_TRUE(subscribed["result"]["seq"].is_number_unsigned()) << subscribed.dump();

  auto listing = client->call("list_drive_files", {{"folderId", "root"}})["result"];
  json items = json::array();
  for (const auto& f : listing)
    if (f["name"] == "README.md")
      items.push_back({{"fileId", f["id"]},
                       {"name", f["name"]},
                       {"size", f["size"]},
                       {"mimeType", f["mimeType"]},
                       {"isFolder", false},
                       {"md5Checksum", f["md5Checksum"]}});
  ASSERT_EQ(items.size(), 1u) << listing.dump();
  const auto target = dir_ / "downloads";
  std::filesystem::create_directories(target);
  auto queued =
      client->call("enqueue_downloads", {{"items", items}, {"targetDir", target.string()}});
  ASSERT_TRUE(queued.contains("result")) << queued.dump();

  // Its events, numbered one after another, until it completes.
  std::uint64_t last_seq = subscribed["result"]["seq"];
  std::string task_id;
  for (bool done = false; !done;) {
    auto e = client->event();
    ASSERT_FALSE(e.is_null()) << daemon->stderr_text();
    ASSERT_EQ(e["method"], "event");
    EXPECT_EQ(e["params"]["seq"], last_seq + 1) << e.dump();
    last_seq = e["params"]["seq"];
    if (e["params"]["event"] == "transfer:update") {
      task_id = e["params"]["payload"]["id"];
      ASSERT_NE(e["params"]["payload"]["status"], "failed") << e.dump();
      done = e["params"]["payload"]["status"] == "completed";
    }
  }

  daemon->signal(SIGKILL);
  ASSERT_TRUE(daemon->wait(60s));
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socket())))
      << "a killed daemon leaves its socket file";

  auto next = start_daemon();
  auto back = connect(*next);
  ASSERT_TRUE(back);
  auto tasks = back->call("list_transfers")["result"]["tasks"];
  ASSERT_EQ(tasks.size(), 1u) << tasks.dump();
  EXPECT_EQ(tasks[0]["id"], task_id) << "the same id after the restart";
  EXPECT_EQ(tasks[0]["status"], "completed");

  // Its numbers are all later than the old run's; what came before is gone.
  auto again = back->call("subscribe", {{"since", last_seq}});
  const std::uint64_t now = again["result"]["seq"];
  EXPECT_GT(now, last_seq);
  auto notice = back->event();
  EXPECT_EQ(notice["params"]["event"], "engine:resync") << notice.dump();
  EXPECT_EQ(notice["params"]["payload"]["since"], last_seq);
  EXPECT_EQ(notice["params"]["seq"], now);
  next->signal(SIGTERM);
  EXPECT_EQ(next->wait(60s), 0) << next->stderr_text();
}

}  // namespace
}  // namespace tessavon
