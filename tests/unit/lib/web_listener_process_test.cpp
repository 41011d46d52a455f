// The daemon's HTTP listener as a browser and a script meet it: the real
// daemon with --listen against the demo's test server, spoken to over real
// TCP connections (from 127.0.0.1 and, as another machine, 127.0.0.2).
// Every refusal answers its status and changes nothing; a signed-in browser
// and a bearer script reach the same command table as the socket; events
// stream as Server-Sent Events numbered as on the socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "lib/web/access_tokens.hpp"
#include "support/eventually.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#ifndef TESSAVON_DAEMON_PATH
#error "TESSAVON_DAEMON_PATH comes from the build"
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

// A parsed answer. A status of 0 means no whole head arrived, since parse_answer returns the
// default when there is no blank line.
struct HttpAnswer {
  int status = 0;
  // Repeated headers are joined with a newline, so two Set-Cookie lines become one value.
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // An absent header gives an empty string, so a find() on it yields npos and the EXPECT_NE checks
  // fail instead of crashing.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A connection from `source` (any address of 127.0.0.0/8 is this machine).
UniqueFd connect_from(std::uint16_t port, const char* source) {
  // The socket is bound to `source` before connecting, so the listener sees that address as the
  // peer. Per-source limits, rate limits and journal lines then apply to it.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  // On failure an empty UniqueFd is returned, which callers test with ASSERT_TRUE or if (!fd).
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) return {};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return {};
  return fd;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a peer that has closed
// into a failed send instead of a SIGPIPE that would end the test process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A zero or failed send ends the loop with false; the rest of `bytes` is dropped.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether `raw` holds a whole answer: its head and as much body as it says.
bool whole_answer(const std::string& raw) {
  // The blank line ends the head; without it nothing is whole yet.
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  // Matches a Content-Length line with any spacing, in either case of its first letters. The CRLF
  // before it keeps a longer header name ending in "content-length" from matching.
  static const std::regex length(R"(\r\n[Cc]ontent-[Ll]ength: *(\d+)\r\n)");
  std::smatch m;
  // The head is cut at end + 2, so its last header line keeps its own CRLF for the regex to find.
  const std::string head = raw.substr(0, end + 2);
  if (!std::regex_search(head, m, length)) return false;  // then it ends when the peer closes
  // Body bytes are everything past the four-byte blank line. With the blank line at end 33 and 42
  // bytes read, 42 − 33 − 4 = 5 bytes are there, enough for a length of 5.
  return raw.size() - end - 4 >= std::stoul(m[1].str());
}

// Reads until the answer is whole (or `enough` says so), at most 30 s.
std::string read_some(int fd,
                      const std::function<bool(const std::string&)>& enough = whole_answer) {
  // A null `enough` reads until the peer closes. Every path gives up after 30 s and returns what
  // came.
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before each read, so a buffer that is already whole returns without waiting another
    // poll.
    if (enough && enough(got)) break;
    pollfd p{fd, POLLIN, 0};
    // Polling in 200 ms steps lets the 30 s deadline be checked even when nothing arrives.
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    // A close or an error ends the read; what came so far is returned.
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

HttpAnswer parse_answer(const std::string& raw) {
  HttpAnswer a;
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return a;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11. A status line of 12 characters or fewer
  // leaves the status at 0.
  if (line.size() > 12) a.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    // getline splits on '\n' only, so the '\r' of each CRLF is taken off here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    // Only the spaces after the colon are removed; trailing spaces stay in the value.
    value.erase(0, value.find_first_not_of(' '));
    a.headers[name] = a.headers.contains(name) ? a.headers[name] + "\n" + value : value;
  }
  // The body is every byte after the blank line, still in chunks when the answer was chunked.
  a.body = raw.substr(head_end + 4);
  return a;
}

// An open event stream: its bytes as they come, and the events' text with
// the chunked framing taken off (a record may straddle two chunks).
class EventStreamReader {
 public:
  // Takes over the connection, so the stream closes when the reader is destroyed.
  explicit EventStreamReader(UniqueFd fd) : fd_(std::move(fd)) {}

  // Reads until `done` holds for the text so far or the stream ends (at
  // most 30 s).
  const std::string& read_until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // `done` is tested before each read, so text that already satisfies it returns at once. After
    // the stream has ended, later calls return without reading.
    while (!ended_ && !done(text_) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof(chunk), 0);
      // A close or an error marks the stream ended, as does the zero-sized last chunk in decode().
      if (n <= 0) {
        ended_ = true;
        break;
      }
      raw_.append(chunk, static_cast<std::size_t>(n));
      decode();
    }
    return text_;
  }
  const HttpAnswer& head() const { return head_; }
  const std::string& text() const { return text_; }
  // Whether the stream's last chunk came or the connection closed.
  bool ended() const { return ended_; }

 private:
  void decode() {
    // A status of 0 means the head is not yet taken off. It is parsed once, and everything after
    // it is chunk data.
    if (head_.status == 0) {
      const auto end = raw_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      // Given only the head and its blank line, parse_answer leaves the answer's body empty.
      head_ = parse_answer(raw_.substr(0, end + 4));
      raw_.erase(0, end + 4);
    }
    // Each chunk is a hex size line, the data and a CRLF. A chunk is taken only when all of it is
    // buffered: "1a\r\n", 26 bytes and "\r\n" need 2 + 2 + 26 + 2 = 32 bytes. A partial chunk
    // waits for the next recv.
    for (;;) {
      const auto line_end = raw_.find("\r\n");
      if (line_end == std::string::npos) return;
      // The size line is read as hexadecimal.
      const std::size_t size = std::stoul(raw_.substr(0, line_end), nullptr, 16);
      if (raw_.size() < line_end + 2 + size + 2) return;
      // The zero chunk marks the end. Its erase removes "0\r\n\r\n", since 1 + 2 + 0 + 2 = 5.
      if (size == 0) ended_ = true;
      text_.append(raw_, line_end + 2, size);
      raw_.erase(0, line_end + 2 + size + 2);
    }
  }

  UniqueFd fd_;
  // Bytes received but not yet decoded, such as a chunk that has only partly arrived.
  std::string raw_;
  // The events' text with the chunk framing removed.
  std::string text_;
  HttpAnswer head_;
  bool ended_ = false;
};

struct Call {
  std::string method = "POST";
  std::string path = "/rpc";
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string host;  // empty: the listener's own address
  const char* source = "127.0.0.1";
};

class WebListenerProcessTest : public ::testing::Test {
 protected:
  // The demo server starts first and prints its port, and every service URL of the daemon points
  // at it.
  void SetUp() override {
    SpawnOptions server_options;
    server_options.argv = {TESSAVON_DEMO_SERVER_PATH, "--data-dir", data_dir().string()};
    server_ = std::make_unique<Subprocess>(server_options);
    ASSERT_TRUE(server_->started());
    // The demo server's first stdout line is its port. The test gives up after 30 s and shows the
    // server's stderr.
    auto port = server_->read_line(30s);
    ASSERT_TRUE(port) << server_->stderr_text();
    base_ = "http://127.0.0.1:" + *port;
    std::filesystem::create_directories(root());

    // Two tokens are written into the data folder, one with control scope and one read-only; only
    // their secrets are kept for the tests.
    AccessTokenFile tokens(data_dir());
    auto control = tokens.create("laptop", AccessScope::Control, 1);
    auto read = tokens.create("wall-screen", AccessScope::Read, 2);
    ASSERT_TRUE(control && read);
    control_ = control->secret;
    read_only_ = read->secret;

    SpawnOptions o;
    o.argv = {TESSAVON_DAEMON_PATH,
              "--data-dir",
              data_dir().string(),
              "--drive-api-base",
              base_ + "/drive/v3",
              "--upload-base",
              base_ + "/upload/drive/v3",
              "--oauth-token-url",
              base_ + "/token",
              "--oauth-auth-url",
              base_ + "/auth",
              "--listen",
              "127.0.0.1:0",
              "--upload-root",
              root().string()};
    // Appended after the base options, so a derived fixture's constructor can add a second
    // --upload-root or the head-deadline options.
    o.argv.insert(o.argv.end(), extra_daemon_args_.begin(), extra_daemon_args_.end());
    o.env["DISPLAY"] = std::nullopt;
    o.env["SSL_CERT_FILE"] = std::nullopt;
    o.env["CURL_CA_BUNDLE"] = std::nullopt;
    daemon_ = std::make_unique<Subprocess>(o);
    ASSERT_TRUE(daemon_->started());
    // The port is taken from the daemon's stderr line that says where it listens.
    const std::regex listening(R"(web: listening on http://127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::smatch m;
    std::string log;
    // Polls the log every 20 ms for up to 60 s. The loop stops early if the daemon exits, and the
    // ASSERT below then shows its log.
    while (std::chrono::steady_clock::now() < deadline && daemon_->running()) {
      log = daemon_->stderr_text();
      if (std::regex_search(log, m, listening)) break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(m.empty()) << "the listener never said where it listens:\n" << log;
    port_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
  }
  // SIGTERM, then the daemon must exit with status 0 within 60 s, so a crash or hang on shutdown
  // fails the test that ran.
  void TearDown() override {
    if (daemon_) {
      daemon_->signal(SIGTERM);
      EXPECT_EQ(daemon_->wait(60s), 0) << daemon_->stderr_text();
    }
    if (server_) server_->signal(SIGTERM);
  }

  std::filesystem::path data_dir() const { return dir_ / "data"; }
  std::filesystem::path root() const { return dir_ / "share"; }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }
  // A whole header line, ready to go into Call::headers.
  std::string own_origin() const { return "Origin: http://" + own_host(); }

  // Every request asks for Connection: close. An answer without a length then ends when the
  // listener closes, and read_some stops there.
  std::string request_text(const Call& call) const {
    std::string text = call.method + " " + call.path +
                       " HTTP/1.1\r\nHost: " + (call.host.empty() ? own_host() : call.host) +
                       "\r\nConnection: close\r\n";
    for (const auto& h : call.headers) text += h + "\r\n";
    // Only a POST gets a Content-Type and a Content-Length, which is the size of its JSON body;
    // other methods are sent without a body length.
    if (call.method == "POST")
      text +=
          "Content-Type: application/json\r\nContent-Length: " + std::to_string(call.body.size()) +
          "\r\n";
    return text + "\r\n" + call.body;
  }
  // One new connection per call. When no connection can be made, a failure is recorded and a
  // status-0 answer returned.
  HttpAnswer http(const Call& call) const {
    UniqueFd fd = connect_from(port_, call.source);
    if (!fd) {
      ADD_FAILURE() << "no connection from " << call.source;
      return {};
    }
    if (!send_all(fd.get(), request_text(call))) ADD_FAILURE() << "the request was cut short";
    return parse_answer(read_some(fd.get()));
  }
  static std::string rpc(const std::string& method, const json& params = json::object()) {
    // The id is always 7, so tests can check that the answer echoes it.
    return json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}}.dump();
  }
  // A script's call with the control token.
  json script(const std::string& method, const json& params = json::object()) const {
    // The X-Tessavon-Request: 1 header goes with every call. The refusal cases show that a missing
    // header or another value gives 403.
    auto a = http({.headers = {"Authorization: Bearer " + control_, "X-Tessavon-Request: 1"},
                   .body = rpc(method, params)});
    EXPECT_EQ(a.status, 200) << method << ": " << a.body;
    // Parsed without exceptions, so a body that is not JSON gives a discarded value instead of
    // throwing.
    return json::parse(a.body, nullptr, false);
  }

  // More of the daemon's options, set by a fixture before SetUp.
  std::vector<std::string> extra_daemon_args_;
  TempDir dir_;
  std::unique_ptr<Subprocess> server_;
  std::unique_ptr<Subprocess> daemon_;
  std::string base_;
  std::string control_;
  std::string read_only_;
  std::uint16_t port_ = 0;
};

TEST_F(WebListenerProcessTest, EachRefusalAnswersItsStatusAndChangesNothing) {
  const json before = script("get_settings")["result"];
  ASSERT_TRUE(before.is_object()) << before.dump();
  json changed = before;
  // Flips between 3 and 4, so the update always differs from the current setting.
  changed["maxConcurrentUploads"] = before["maxConcurrentUploads"] == 3 ? 4 : 3;
  const std::string update = rpc("update_settings", {{"settings", changed}});
  const std::string bearer = "Authorization: Bearer " + control_;
  const std::string header = "X-Tessavon-Request: 1";

  struct Case {
    const char* what;
    Call call;
    int status;
  };
  // Each case breaks one guard with the others satisfied. A wrong Host answers 421 even with no
  // credential, so the Host is checked first.
  const Case cases[] = {
      {"no credential", {.headers = {header, own_origin()}, .body = update}, 401},
      {"a wrong token",
       {.headers = {"Authorization: Bearer tsv_wrong", header}, .body = update},
       401},
      {"not a bearer", {.headers = {"Authorization: Basic dTpw", header}, .body = update}, 401},
      {"a wrong Host",
       {.headers = {bearer, header}, .body = update, .host = "attacker.example:8080"},
       421},
      {"a rebinding name before any credential",
       {.headers = {header}, .body = update, .host = "attacker.example"},
       421},
      {"a cross-origin POST",
       {.headers = {bearer, header, "Origin: http://attacker.example"}, .body = update},
       403},
      {"another port of this machine",
       {.headers = {bearer, header, "Origin: http://127.0.0.1:1"}, .body = update},
       403},
      {"a cross-site fetch",
       {.headers = {bearer, header, "Sec-Fetch-Site: cross-site"}, .body = update},
       403},
      {"no custom header", {.headers = {bearer, own_origin()}, .body = update}, 403},
      {"a custom header of another value",
       {.headers = {bearer, "X-Tessavon-Request: yes"}, .body = update},
       403},
      {"a read-only token",
       {.headers = {"Authorization: Bearer " + read_only_, header}, .body = update},
       403},
      {"a read-only token pausing",
       {.headers = {"Authorization: Bearer " + read_only_, header}, .body = rpc("pause_all")},
       403},
      {"a path outside the roots",
       {.headers = {bearer, header},
        .body = rpc("enqueue_download_from_links",
                    {{"rawInput", "https://drive.google.com/file/d/x/view"},
                     {"targetDir", dir_.path().string()}})},
       403},
      {"the folder picker outside the roots",
       {.headers = {bearer, header},
        .body = rpc("list_server_folder", {{"path", (root() / "..").string()}})},
       403},
      {"reveal on the server",
       {.headers = {bearer, header}, .body = rpc("reveal_in_folder", {{"path", root()}})},
       403},
      {"another method", {.method = "DELETE", .headers = {bearer, header}}, 405},
  };
  for (const Case& c : cases) {
    const HttpAnswer a = http(c.call);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    // Every refusal still carries frame-ancestors 'none', so even an error page cannot be framed.
    EXPECT_NE(a.header("content-security-policy").find("frame-ancestors 'none'"), std::string::npos)
        << c.what;
  }
  // After every refusal the settings are unchanged and no transfer was queued.
  EXPECT_EQ(script("get_settings")["result"], before) << "nothing changed";
  EXPECT_EQ(script("list_transfers")["result"]["tasks"].size(), 0u) << "nothing queued";

  // The same call, allowed, does change it: the refusals were the guards.
  EXPECT_EQ(script("update_settings", {{"settings", changed}})["result"]["maxConcurrentUploads"],
            changed["maxConcurrentUploads"]);
  EXPECT_EQ(script("get_settings")["result"]["maxConcurrentUploads"],
            changed["maxConcurrentUploads"]);
}

// Who may call what and which arguments are paths come from each command's
// own declaration: the readers a hand-kept list once left out answer a
// read-only token, everything that changes something needs control, and a
// sync pair's folder (once free to name any folder of the server, the data
// folder included) must lie in an upload root.
TEST_F(WebListenerProcessTest, ScopesAndPathsFollowEachCommandsDeclaration) {
  auto as = [&](const std::string& token, const std::string& method, const json& params) {
    return http({.headers = {"Authorization: Bearer " + token, "X-Tessavon-Request: 1"},
                 .body = rpc(method, params)});
  };
  // Read-only commands answer a read-only token with 200.
  for (const char* method : {"list_sync_pairs", "get_export_formats", "list_drive_changes",
                             "engine_info", "get_settings"}) {
    const HttpAnswer a = as(read_only_, method, json::object());
    EXPECT_EQ(a.status, 200) << method << ": " << a.body;
  }
  struct Control {
    const char* method;
    json params;
  };
  // Each command changes state, so a read-only token gets 403 whatever ids its parameters name.
  const Control changes[] = {
      {"add_sync_pair", {{"localDir", root().string()}, {"driveParentId", "root"}}},
      {"run_sync_pair", {{"pairId", "p"}}},
      {"remove_sync_pair", {{"pairId", "p"}}},
      {"cancel_zip_job", {{"jobId", "j"}}},
      {"stop_engine", json::object()},
  };
  for (const Control& c : changes) {
    const HttpAnswer a = as(read_only_, c.method, c.params);
    EXPECT_EQ(a.status, 403) << c.method << ": " << a.body;
  }

  std::filesystem::create_directories(root() / "photos");
  // The data folder, the temporary folder above the root, and a path that starts at the root but
  // climbs out with "..". The last is refused, so the gate resolves ".." instead of matching by
  // prefix.
  for (const std::filesystem::path& folder : {data_dir(), dir_.path(), root() / ".." / "data"}) {
    const HttpAnswer a =
        as(control_, "add_sync_pair", {{"localDir", folder.string()}, {"driveParentId", "root"}});
    EXPECT_EQ(a.status, 403) << folder << ": " << a.body;
    // The refusal names --upload-root, pointing at the option that would admit the folder.
    EXPECT_NE(json::parse(a.body)["error"]["message"].get<std::string>().find("--upload-root"),
              std::string::npos)
        << a.body;
  }
  // After the refusals, no sync pair exists.
  EXPECT_EQ(script("list_sync_pairs")["result"], json::array()) << "no pair was made";
  // A folder inside the root passes the gate with the same control token.
  const HttpAnswer inside =
      as(control_, "add_sync_pair",
         {{"localDir", (root() / "photos").string()}, {"driveParentId", "root"}});
  EXPECT_EQ(inside.status, 200) << "a folder in a root passes the gate: " << inside.body;
}

TEST_F(WebListenerProcessTest, TheFolderPickerWalksTheUploadRootsEvenReadOnly) {
  std::filesystem::create_directories(root() / "photos");
  // The daemon answers with canonical paths, so the expected root is canonicalised too in case the
  // temporary folder lies under a symlink.
  const std::string canonical_root = std::filesystem::canonical(root()).string();
  auto pick = [&](const json& params) {
    return http({.headers = {"Authorization: Bearer " + read_only_, "X-Tessavon-Request: 1"},
                 .body = rpc("list_server_folder", params)});
  };
  const HttpAnswer start = pick(json::object());
  ASSERT_EQ(start.status, 200) << start.body;
  const json listing = json::parse(start.body)["result"];
  EXPECT_EQ(listing["currentPath"], canonical_root);
  // At the root, parentPath is null, so the picker offers no way above it.
  EXPECT_TRUE(listing["parentPath"].is_null()) << "no way up out of the root";
  ASSERT_EQ(listing["roots"].size(), 1u);
  EXPECT_EQ(listing["roots"][0]["path"], canonical_root);
  ASSERT_EQ(listing["entries"].size(), 1u);
  EXPECT_EQ(listing["entries"][0]["name"], "photos");

  const HttpAnswer inner = pick({{"path", canonical_root + "/photos"}});
  ASSERT_EQ(inner.status, 200) << inner.body;
  // A subfolder's parent is the canonical root.
  EXPECT_EQ(json::parse(inner.body)["result"]["parentPath"], canonical_root);

  const HttpAnswer out = pick({{"path", "/etc"}});
  // A folder outside every root gives 403 and the fixed message checked below, with the path in
  // it.
  EXPECT_EQ(out.status, 403);
  EXPECT_EQ(json::parse(out.body)["error"]["message"],
            "Thư mục /etc nằm ngoài các thư mục máy chủ cho trình duyệt chọn.");
}

TEST_F(WebListenerProcessTest, TheLocalPaneInABrowserShowsTheUploadRootsAsItsPlaces) {
  std::filesystem::create_directories(root() / "photos");
  const std::string canonical_root = std::filesystem::canonical(root()).string();
  auto list = [&](const json& params) {
    return http({.headers = {"Authorization: Bearer " + read_only_, "X-Tessavon-Request: 1"},
                 .body = rpc("list_local_files", params)});
  };
  const HttpAnswer start = list(json::object());
  ASSERT_EQ(start.status, 200) << start.body;
  const json listing = json::parse(start.body)["result"];
  EXPECT_EQ(listing["currentPath"], canonical_root);
  // In a browser, the home path is the upload root itself, not the server's home folder.
  EXPECT_EQ(listing["homePath"], canonical_root);
  EXPECT_TRUE(listing["parentPath"].is_null()) << "no way up out of the root";
  ASSERT_EQ(listing["roots"].size(), 1u) << "neither / nor the server's home";
  EXPECT_EQ(listing["roots"][0]["path"], canonical_root);
  ASSERT_EQ(listing["entries"].size(), 1u);
  EXPECT_EQ(listing["entries"][0]["name"], "photos");

  const HttpAnswer inner = list({{"path", canonical_root + "/photos"}});
  ASSERT_EQ(inner.status, 200) << inner.body;
  EXPECT_EQ(json::parse(inner.body)["result"]["parentPath"], canonical_root);
  // Outside the roots the local pane is refused as the picker is.
  EXPECT_EQ(list({{"path", "/etc"}}).status, 403);
}

TEST_F(WebListenerProcessTest, ABodyPastTheBoundIsRefusedUnread) {
  const json before = script("get_settings")["result"];
  UniqueFd fd = connect_from(port_, "127.0.0.1");
  ASSERT_TRUE(fd);
  // 100 MB announced: the answer comes before any of it is sent.
  Call call{.headers = {"Authorization: Bearer " + control_, "X-Tessavon-Request: 1",
                        "Content-Length: 104857600"}};
  std::string head = "POST /rpc HTTP/1.1\r\nHost: " + own_host() + "\r\n";
  for (const auto& h : call.headers) head += h + "\r\n";
  // Only the head is sent. If the listener waited for the announced body, read_some would give up
  // after 30 s with no status.
  ASSERT_TRUE(send_all(fd.get(), head + "\r\n"));
  const HttpAnswer a = parse_answer(read_some(fd.get()));
  EXPECT_EQ(a.status, 413) << a.body;

  // 5 MiB sent in chunks without a length: read, dropped, refused.
  UniqueFd chunked = connect_from(port_, "127.0.0.1");
  ASSERT_TRUE(chunked);
  std::string text = "POST /rpc HTTP/1.1\r\nHost: " + own_host() + "\r\nAuthorization: Bearer " +
                     control_ + "\r\nX-Tessavon-Request: 1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string piece(1024 * 1024, ' ');
  // The size line "100000" is hexadecimal for 1048576, exactly the 1 MiB piece, so each chunk is
  // well formed. Five of them make 5 MiB.
  for (int i = 0; i < 5; ++i) text += "100000\r\n" + piece + "\r\n";
  text += "0\r\n\r\n";
  // The writer runs on its own thread because the listener may answer and stop reading before all
  // 5 MiB are sent. A send from this thread could then block on a full buffer while no one reads
  // the answer. Its result is ignored since the listener may close mid-send.
  std::thread writer([&] { send_all(chunked.get(), text); });
  const HttpAnswer big = parse_answer(read_some(chunked.get()));
  // Joined before the checks, so the thread never outlives `chunked` or `text`.
  writer.join();
  EXPECT_EQ(big.status, 413) << big.body;
  // Neither refused body changed the settings.
  EXPECT_EQ(script("get_settings")["result"], before);
}

TEST_F(WebListenerProcessTest, WrongTokensMakeThatSourceWaitWhileAnotherStillSignsIn) {
  const std::string header = "X-Tessavon-Request: 1";
  auto sign_in = [&](const std::string& token, const char* source) {
    return http({.path = "/signin",
                 .headers = {header, "Origin: http://" + own_host()},
                 .body = json{{"token", token}}.dump(),
                 .source = source});
  };
  std::vector<int> statuses;
  for (int i = 0; i < 10; ++i)
    statuses.push_back(sign_in("tsv_guess" + std::to_string(i), "127.0.0.1").status);
  // The first five wrong tokens get 401 and every later attempt from that source gets 429.
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429, 429, 429, 429, 429}));
  const HttpAnswer waiting = sign_in(control_, "127.0.0.1");
  // Once a source is waiting, even the right token is answered 429.
  EXPECT_EQ(waiting.status, 429) << "that source waits, even with the right token";
  const int retry_after = std::atoi(waiting.header("retry-after").c_str());
  EXPECT_GT(retry_after, 0);
  // Retry-After gives a wait of at least 1 and at most 60 seconds.
  EXPECT_LE(retry_after, 60);
  // A bearer token from there waits too; the limit is not a way around it.
  auto bearer = http(
      {.headers = {"Authorization: Bearer " + control_, header}, .body = rpc("list_transfers")});
  // The wait applies to a bearer call from the same source too, not only to /signin.
  EXPECT_EQ(bearer.status, 429);

  const HttpAnswer other = sign_in(control_, "127.0.0.2");
  EXPECT_EQ(other.status, 200) << "another source is not locked out: " << other.body;
  EXPECT_NE(other.header("set-cookie").find("tessavon_session="), std::string::npos);
}

// The journal has one line per sign-in the listener refuses, with the address
// it came from and why; never the token sent, nor any part of a real one.
TEST_F(WebListenerProcessTest, EachRefusedSignInLeavesOneJournalLineWithoutTheToken) {
  const std::string header = "X-Tessavon-Request: 1";
  // A near miss shares all but the last character of the real token.
  const std::string near_miss = control_.substr(0, control_.size() - 1) + "#";
  // The origin defaults to the listener's own, so only the case that tests the origin passes one.
  auto sign_in = [&](const json& body, const char* source, std::string origin = "") {
    return http({.path = "/signin",
                 .headers = {header, origin.empty() ? own_origin() : "Origin: " + origin},
                 .body = body.dump(),
                 .source = source});
  };
  struct Case {
    const char* source;
    std::function<int()> refuse;
    int status;
    std::string reason;
  };
  // Each case comes from its own address, so its journal lines can be picked out from the others'.
  const std::vector<Case> cases = {
      {"127.0.0.3",
       [&] {
         return sign_in({{"token", near_miss}}, "127.0.0.3").status;
       },
       401, "wrong token"},
      {"127.0.0.4", [&] { return sign_in(json::object(), "127.0.0.4").status; }, 400,
       "no token in the request"},
      {"127.0.0.5",
       [&] {
         return http({.headers = {"Authorization: Bearer " + near_miss, header},
                      .body = rpc("list_transfers"),
                      .source = "127.0.0.5"})
             .status;
       },
       401, "wrong bearer token"},
      {"127.0.0.6",
       [&] {
         return sign_in({{"token", control_}}, "127.0.0.6", "http://attacker.example").status;
       },
       403, "not sent by this listener's own page"},
  };
  auto lines_from = [&](const std::string& source) {
    std::vector<std::string> found;
    std::istringstream log(daemon_->stderr_text());
    for (std::string line; std::getline(log, line);)
      if (line.find("sign-in refused from " + source + ":") != std::string::npos)
        found.push_back(line);
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(c.refuse(), c.status);
    // The stderr text can lag the answer, so the line is waited for before it is counted.
    ASSERT_TRUE(testing::eventually([&] { return !lines_from(c.source).empty(); }))
        << daemon_->stderr_text();
    const auto lines = lines_from(c.source);
    // Exactly one line per refusal.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
  }
  // A source that keeps guessing has each refusal said, the waits too.
  for (int i = 0; i < 6; ++i) sign_in({{"token", "tsv_guess" + std::to_string(i)}}, "127.0.0.7");
  ASSERT_TRUE(testing::eventually([&] { return lines_from("127.0.0.7").size() == 6; }))
      << daemon_->stderr_text();
  EXPECT_NE(lines_from("127.0.0.7").back().find("too many wrong tokens"), std::string::npos);
  // The right token from elsewhere is no refusal.
  EXPECT_EQ(sign_in({{"token", control_}}, "127.0.0.8").status, 200);
  ASSERT_TRUE(testing::eventually([&] {
    return daemon_->stderr_text().find("signed in from 127.0.0.8") != std::string::npos;
  }));
  // A successful sign-in is journalled as such and adds no refusal line for its source.
  EXPECT_TRUE(lines_from("127.0.0.8").empty());

  const std::string log = daemon_->stderr_text();
  EXPECT_EQ(log.find(near_miss), std::string::npos);
  // Neither the near miss nor the first half of the real token may appear anywhere in the log, and
  // neither may the guesses' common prefix.
  EXPECT_EQ(log.find(control_.substr(0, control_.size() / 2)), std::string::npos);
  EXPECT_EQ(log.find("tsv_guess"), std::string::npos);
}

TEST_F(WebListenerProcessTest, ABrowserSignsInAndCallsTheSameTableWithItsCookie) {
  // Unsigned, the page sends a person to the sign-in form.
  const HttpAnswer page = http({.method = "GET", .path = "/"});
  // Without a session the page answers 303 to /signin instead of serving the application.
  EXPECT_EQ(page.status, 303);
  EXPECT_EQ(page.header("location"), "/signin");
  const HttpAnswer form = http({.method = "GET", .path = "/signin"});
  EXPECT_EQ(form.status, 200);
  // The form's page text must be present; the same response carries a script-src 'self' policy and
  // X-Frame-Options DENY.
  EXPECT_NE(form.body.find("Mã truy cập"), std::string::npos);
  EXPECT_NE(form.header("content-security-policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(form.header("x-frame-options"), "DENY");

  const std::string header = "X-Tessavon-Request: 1";
  // A sign-in from another site's page is refused whatever its token.
  EXPECT_EQ(http({.path = "/signin",
                  .headers = {header, "Origin: http://attacker.example"},
                  .body = json{{"token", control_}}.dump()})
                .status,
            403);
  const HttpAnswer signed_in = http({.path = "/signin",
                                     .headers = {header, own_origin()},
                                     .body = json{{"token", control_}}.dump()});
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  const std::string set_cookie = signed_in.header("set-cookie");
  // The session cookie must be HttpOnly and SameSite=Strict.
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos) << set_cookie;
  // Only name=value, the text before the first ';', goes back in a Cookie header.
  const std::string cookie = "Cookie: " + set_cookie.substr(0, set_cookie.find(';'));
  EXPECT_EQ(json::parse(signed_in.body)["scope"], "control");

  const HttpAnswer index = http({.method = "GET", .path = "/", .headers = {cookie}});
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.header("content-type").find("text/html"), std::string::npos);
  const std::string policy = index.header("content-security-policy");
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  // The page's policy allows connections to its own origin, forbids framing and never allows eval.
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;

  const HttpAnswer session = http({.method = "GET", .path = "/session", .headers = {cookie}});
  ASSERT_EQ(session.status, 200);
  const json who = json::parse(session.body);
  EXPECT_EQ(who["name"], "laptop");
  // /session names the token the cookie came from, here "laptop", and a non-empty machine field.
  EXPECT_FALSE(who["machine"].get<std::string>().empty());

  const HttpAnswer listed =
      http({.headers = {cookie, header, own_origin()}, .body = rpc("list_transfers")});
  ASSERT_EQ(listed.status, 200) << listed.body;
  const json answer = json::parse(listed.body);
  // The answer echoes the request's id of 7.
  EXPECT_EQ(answer["id"], 7);
  EXPECT_TRUE(answer["result"]["tasks"].is_array()) << listed.body;
  // With the cookie alone, the same call from a page that sends no Origin
  // is refused: only the listener's own page may use the cookie.
  EXPECT_EQ(http({.headers = {cookie, header}, .body = rpc("list_transfers")}).status, 403);
  // An unknown command gives the JSON-RPC method-not-found error, byte for byte as the socket's
  // table words it.
  EXPECT_EQ(
      http({.headers = {cookie, header, own_origin()}, .body = rpc("no_such_command")}).body,
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Command no_such_command not found"}})");

  // Signing out ends the session; a revoked token ends its sessions too.
  EXPECT_EQ(http({.path = "/signout", .headers = {cookie, header, own_origin()}}).status, 200);
  // After sign-out the same cookie gets 401.
  EXPECT_EQ(http({.method = "GET", .path = "/session", .headers = {cookie}}).status, 401);
  const HttpAnswer again = http({.path = "/signin",
                                 .headers = {header, own_origin()},
                                 .body = json{{"token", control_}}.dump()});
  const std::string second =
      "Cookie: " + again.header("set-cookie").substr(0, again.header("set-cookie").find(';'));
  EXPECT_EQ(http({.method = "GET", .path = "/session", .headers = {second}}).status, 200);
  AccessTokenFile tokens(data_dir());
  ASSERT_TRUE(tokens.revoke("laptop"));
  EXPECT_EQ(http({.method = "GET", .path = "/session", .headers = {second}}).status, 401);
  // Revoking the token also refuses it as a bearer.
  EXPECT_EQ(http({.headers = {"Authorization: Bearer " + control_, header},
                  .body = rpc("list_transfers")})
                .status,
            401);
}

TEST_F(WebListenerProcessTest, EventsStreamAsTheSocketNumbersThemAndADownloadLandsInARoot) {
  const std::string bearer = "Authorization: Bearer " + read_only_;
  // Every stream opens with the read-only token, showing that a read scope may watch events.
  auto open_stream = [&](const std::string& path, std::vector<std::string> headers) {
    UniqueFd fd = connect_from(port_, "127.0.0.1");
    EXPECT_TRUE(fd);
    headers.push_back(bearer);
    EXPECT_TRUE(
        send_all(fd.get(), request_text({.method = "GET", .path = path, .headers = headers})));
    return EventStreamReader(std::move(fd));
  };
  EventStreamReader stream = open_stream("/events", {});
  // Waits for the "retry:" line so the stream is open before the download is queued; events sent
  // before that would be missed.
  stream.read_until([](const std::string& s) { return s.find("retry:") != std::string::npos; });
  ASSERT_EQ(stream.head().status, 200) << stream.text();
  EXPECT_NE(stream.head().header("content-type").find("text/event-stream"), std::string::npos);

  // The read-only token may watch but not queue; the control one queues.
  auto listing = script("list_drive_files", {{"folderId", "root"}})["result"];
  std::string file_id;
  for (const auto& f : listing)
    if (f["name"] == "README.md") file_id = f["id"];
  ASSERT_FALSE(file_id.empty()) << listing.dump();
  auto queued = script("enqueue_download_from_links",
                       {{"rawInput", "https://drive.google.com/file/d/" + file_id + "/view"},
                        {"targetDir", root().string()}});
  ASSERT_TRUE(queued.contains("result")) << queued.dump();

  // Each event: `id: SEQ` and the socket's own notification, until done.
  const std::regex record(R"(id: (\d+)\ndata: (\{[^\n]*\})\n\n)");
  std::uint64_t first_seq = 0;
  std::uint64_t last_seq = 0;
  // Waits for the completed status and for the blank line after it, so the regex below sees the
  // whole last record.
  const std::string& got = stream.read_until([](const std::string& s) {
    return s.find(R"("status":"completed")") != std::string::npos &&
           s.substr(s.find(R"("status":"completed")")).find("\n\n") != std::string::npos;
  });
  bool completed = false;
  for (auto it = std::sregex_iterator(got.begin(), got.end(), record); it != std::sregex_iterator();
       ++it) {
    const std::uint64_t seq = std::stoull((*it)[1].str());
    const json e = json::parse((*it)[2].str());
    EXPECT_EQ(e["method"], "event");
    EXPECT_EQ(e["params"]["seq"], seq);
    // The first record sets first_seq; each later one must be exactly one more than the record
    // before it.
    if (last_seq != 0) {
      EXPECT_EQ(seq, last_seq + 1) << "one after another";
    }
    if (first_seq == 0) first_seq = seq;
    last_seq = seq;
    // The download counts as done only when a transfer:update record reports completed. The file
    // must then be in the upload root.
    if (e["params"]["event"] == "transfer:update" &&
        e["params"]["payload"]["status"] == "completed")
      completed = true;
  }
  ASSERT_TRUE(completed) << got;
  EXPECT_TRUE(std::filesystem::exists(root() / "README.md"));

  // Coming back with an id it saw: what came after it, in order.
  EventStreamReader back = open_stream("/events?since=" + std::to_string(first_seq), {});
  const std::string& replay = back.read_until([&](const std::string& s) {
    return s.find("id: " + std::to_string(last_seq) + "\ndata: ") != std::string::npos;
  });
  EXPECT_NE(replay.find("id: " + std::to_string(first_seq + 1) + "\ndata: "), std::string::npos)
      << replay;
  EXPECT_EQ(replay.find("id: " + std::to_string(first_seq) + "\ndata: "), std::string::npos)
      << "not what it had seen";
  // From an earlier run (a number the ring never held): one resync notice.
  EventStreamReader old = open_stream("/events", {"Last-Event-ID: 5"});
  const std::string& resync = old.read_until(
      [](const std::string& s) { return s.find("engine:resync") != std::string::npos; });
  EXPECT_NE(resync.find(R"("payload":{"since":5,)"), std::string::npos) << resync;
}

TEST_F(WebListenerProcessTest, NoAnswerCarriesTheAccountsTokensOrTheClientSecret) {
  const std::string bearer = "Authorization: Bearer " + control_;
  std::string answers;
  for (const char* method : {"get_auth_status", "get_settings", "list_transfers",
                             "get_transfer_stats", "get_drive_limits", "engine_info"})
    answers += script(method).dump();
  answers += http({.method = "GET", .path = "/session", .headers = {bearer}}).body;
  // The account's address must appear, which shows that the answers did carry account data.
  ASSERT_NE(answers.find("demo@tessavon.test"), std::string::npos) << answers;
  // None of the demo server's access token, refresh token or client secret may appear in any
  // answer.
  for (const char* secret : {"demo-access", "demo-refresh", "demo-secret"})
    EXPECT_EQ(answers.find(secret), std::string::npos) << secret;
}

// ---- The stream's credential, the head deadline and the body's framing ----

// Reads until the peer closes (at most 30 s): what came, and whether it
// closed (false: still open when the time was up).
std::pair<std::string, bool> read_to_close(int fd) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    // A close or an error counts as closed; the 30 s timeout returns false.
    if (n <= 0) return {got, true};
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return {got, false};
}

TEST_F(WebListenerProcessTest, AnEventStreamEndsWhenItsCredentialDoes) {
  AccessTokenFile tokens(data_dir());
  auto phone = tokens.create("phone", AccessScope::Read, 3);
  auto tablet = tokens.create("tablet", AccessScope::Read, 4);
  ASSERT_TRUE(phone && tablet);
  const std::string header = "X-Tessavon-Request: 1";
  auto sign_in = [&](const std::string& token) {
    const HttpAnswer a = http({.path = "/signin",
                               .headers = {header, own_origin()},
                               .body = json{{"token", token}}.dump()});
    EXPECT_EQ(a.status, 200) << a.body;
    // The Cookie header line, built from the Set-Cookie's name=value part.
    return "Cookie: " + a.header("set-cookie").substr(0, a.header("set-cookie").find(';'));
  };
  const std::string laptop_cookie = sign_in(control_);
  const std::string tablet_cookie = sign_in(tablet->secret);
  auto open_stream = [&](const std::string& credential) {
    UniqueFd fd = connect_from(port_, "127.0.0.1");
    EXPECT_TRUE(fd);
    EXPECT_TRUE(send_all(
        fd.get(), request_text({.method = "GET", .path = "/events", .headers = {credential}})));
    EventStreamReader reader(std::move(fd));
    // Each stream is open, its head read and its status checked, before any case ends its
    // credential.
    reader.read_until([](const std::string& s) { return s.find("retry:") != std::string::npos; });
    EXPECT_EQ(reader.head().status, 200) << credential;
    return reader;
  };
  struct Case {
    const char* what;
    EventStreamReader stream;
    std::function<void()> end_credential;
  };
  // Three streams: one with a bearer token, one with a session that will be signed out, and one
  // with a session whose token will be revoked.
  Case cases[] = {
      {"a bearer token revoked", open_stream("Authorization: Bearer " + phone->secret),
       [&] { ASSERT_TRUE(tokens.revoke("phone").value_or(false)); }},
      {"a session signed out", open_stream(laptop_cookie),
       [&] {
         EXPECT_EQ(
             http({.path = "/signout", .headers = {laptop_cookie, header, own_origin()}}).status,
             200);
       }},
      {"a session whose token is revoked", open_stream(tablet_cookie),
       [&] { ASSERT_TRUE(tokens.revoke("tablet").value_or(false)); }},
  };
  // A read-only token that is never revoked; its stream must outlive the others.
  EventStreamReader kept = open_stream("Authorization: Bearer " + read_only_);

  auto listing = script("list_drive_files", {{"folderId", "root"}})["result"];
  std::string file_id;
  for (const auto& f : listing)
    if (f["name"] == "README.md") file_id = f["id"];
  ASSERT_FALSE(file_id.empty()) << listing.dump();
  auto download_into = [&](const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const json queued =
        script("enqueue_download_from_links",
               {{"rawInput", "https://drive.google.com/file/d/" + file_id + "/view"},
                {"targetDir", dir.string()}});
    EXPECT_TRUE(queued.contains("result")) << queued.dump();
    // The queued task's id, taken from the first entry of the result, is what the stream text is
    // searched for.
    return queued["result"][0]["id"].get<std::string>();
  };
  // Finds the last mention of the task id, goes back to the start of its data record, and looks
  // for the completed status from there on.
  auto completed = [](const std::string& task) {
    return [task](const std::string& s) {
      const auto at = s.rfind(task);
      return at != std::string::npos &&
             s.find(R"("status":"completed")", s.rfind("data: ", at)) != std::string::npos;
    };
  };
  // While each credential holds, each stream gets the events.
  const std::string first = download_into(root() / "first");
  for (Case& c : cases) {
    c.stream.read_until(completed(first));
    EXPECT_TRUE(completed(first)(c.stream.text())) << c.what << ": " << c.stream.text();
    EXPECT_FALSE(c.stream.ended()) << c.what;
  }
  kept.read_until(completed(first));

  // Every credential is ended before the second download is queued, so any record of that task on
  // their streams would have come after the end.
  for (Case& c : cases) c.end_credential();
  const std::string second = download_into(root() / "second");
  kept.read_until(completed(second));
  EXPECT_TRUE(completed(second)(kept.text())) << "a credential that holds keeps its stream";
  EXPECT_FALSE(kept.ended());
  for (Case& c : cases) {
    // A predicate that never holds reads until the stream ends or 30 s pass; ended() then tells
    // which happened.
    c.stream.read_until([](const std::string&) { return false; });
    EXPECT_TRUE(c.stream.ended()) << c.what << ": the stream went on";
    EXPECT_EQ(c.stream.text().find(second), std::string::npos)
        << c.what << ": an event after the credential ended was sent";
  }
}

TEST_F(WebListenerProcessTest, ABodyFramedTwoWaysIsRefusedAndTheConnectionClosed) {
  const std::string body = rpc("list_transfers");
  const std::string head = "POST /rpc HTTP/1.1\r\nHost: " + own_host() +
                           "\r\nAuthorization: Bearer " + control_ +
                           "\r\nX-Tessavon-Request: 1\r\n";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  char size[32];
  // Chunk sizes are written in hexadecimal.
  std::snprintf(size, sizeof(size), "%zx", body.size());
  const std::string chunked_body = std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      // With the first length a body ends early and its rest reads as a
      // second request a proxy never saw.
      {"two lengths", head + length + "Content-Length: 2\r\n\r\n" + body, 400},
      {"a length and chunks", head + length + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body,
       400},
      {"chunks and a length",
       head + "Transfer-Encoding: chunked\r\n" + length + "\r\n" + chunked_body, 400},
      // A coding it cannot decode would otherwise be waited on for ever.
      {"an unknown coding", head + "Transfer-Encoding: gzip\r\n\r\n" + body, 501},
      {"an unknown coding before chunks",
       head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body, 501},
      {"an unknown coding on a GET",
       "GET /session HTTP/1.1\r\nHost: " + own_host() + "\r\nAuthorization: Bearer " + control_ +
           "\r\nTransfer-Encoding: gzip\r\n\r\n" + body,
       501},
  };
  for (const Case& c : cases) {
    UniqueFd fd = connect_from(port_, "127.0.0.1");
    ASSERT_TRUE(fd);
    ASSERT_TRUE(send_all(fd.get(), c.request));
    // The connection must close: a kept connection would read whatever follows the refused head as
    // a next request.
    const auto [raw, closed] = read_to_close(fd.get());
    const HttpAnswer a = parse_answer(raw);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << raw;
    EXPECT_TRUE(closed) << c.what << ": the connection was kept";
    EXPECT_NE(a.body.find("error"), std::string::npos) << c.what;
  }

  // Framed one way, by its length or in chunks, the same call is answered
  // and the connection kept for the next one.
  UniqueFd fd = connect_from(port_, "127.0.0.1");
  ASSERT_TRUE(fd);
  ASSERT_TRUE(send_all(fd.get(), head + length + "\r\n" + body));
  EXPECT_EQ(parse_answer(read_some(fd.get())).status, 200);
  ASSERT_TRUE(send_all(fd.get(), head + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body));
  EXPECT_EQ(parse_answer(read_some(fd.get())).status, 200);
}

// The daemon with a short head deadline, so dripping heads end within the test.
class WebListenerHeadDeadlineTest : public WebListenerProcessTest {
 protected:
  WebListenerHeadDeadlineTest() {
    // A 3 s head deadline and 8 connections per source let the dripping heads be closed within the
    // test.
    extra_daemon_args_ = {"--head-deadline", "3", "--connections-per-source", "8"};
  }
};

TEST_F(WebListenerHeadDeadlineTest, HeadsSentAByteAtATimeAreClosedAndTheOwnerIsServed) {
  // 8 connections from each of 8 other addresses fill the listener's 64,
  // each head growing by a byte at a time, far within the idle time-out.
  struct Dripper {
    UniqueFd fd;
    std::string got;
    bool closed = false;
  };
  std::vector<Dripper> drippers;
  for (int source = 2; source <= 9; ++source) {
    const std::string address = "127.0.0." + std::to_string(source);
    for (int i = 0; i < 8; ++i) {
      Dripper d{connect_from(port_, address.c_str())};
      ASSERT_TRUE(d.fd) << address;
      ASSERT_TRUE(
          send_all(d.fd.get(), "GET /session HTTP/1.1\r\nHost: " + own_host() + "\r\nX-Padding: "));
      drippers.push_back(std::move(d));
    }
  }
  // Drip a byte into every open head each round, until each is closed;
  // meanwhile the owner, from its own address, asks until it is answered.
  HttpAnswer owner;
  std::size_t open = drippers.size();
  const auto give_up = std::chrono::steady_clock::now() + 45s;
  // Runs until every dripper is closed and the owner has an answer, or 45 s pass.
  while ((open > 0 || owner.status == 0) && std::chrono::steady_clock::now() < give_up) {
    std::vector<pollfd> polled;
    for (const Dripper& d : drippers)
      if (!d.closed) polled.push_back({d.fd.get(), POLLIN, 0});
    ::poll(polled.data(), polled.size(), 250);
    for (Dripper& d : drippers) {
      if (d.closed) continue;
      char chunk[4096];
      const ssize_t n = ::recv(d.fd.get(), chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n > 0) d.got.append(chunk, static_cast<std::size_t>(n));
      // A dripper counts as closed on end of stream, a read error other than no data yet, or a
      // failed send of its next byte.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
          !send_all(d.fd.get(), "a")) {
        d.closed = true;
        --open;
      }
    }
    if (owner.status == 0) {
      UniqueFd fd = connect_from(port_, "127.0.0.1");
      if (fd &&
          send_all(fd.get(), request_text({.method = "GET",
                                           .path = "/session",
                                           .headers = {"Authorization: Bearer " + read_only_}})))
        owner = parse_answer(read_some(fd.get()));
    }
  }
  EXPECT_EQ(owner.status, 200) << "the owner was locked out: " << owner.body;
  EXPECT_EQ(open, 0u) << "heads still dripping past their deadline";
  // A dripper's head never ended, so it must be closed without any answer.
  for (const Dripper& d : drippers) EXPECT_EQ(d.got, "") << "a dripper got an answer";
}

// With a root that holds the data folder (--upload-root $HOME, as a person
// sets it for uploads), the gate lets the data folder's paths through: the
// table's own check still keeps a control token from writing a daemon.conf
// there, or anything else.
class WebListenerHomeRootTest : public WebListenerProcessTest {
 protected:
  // A second upload root that holds the data folder, so the path gate alone lets data-folder paths
  // through.
  WebListenerHomeRootTest() { extra_daemon_args_ = {"--upload-root", dir_.path().string()}; }
};

TEST_F(WebListenerHomeRootTest, AControlTokenWritesNothingIntoTheDataFolder) {
  // The refusal message each write into the data folder must give, word for word.
  const std::string refused =
      "Dữ liệu đầu vào không hợp lệ: Không ghi được vào thư mục dữ liệu của Tessavon; hãy chọn "
      "một thư mục khác.";
  const json item = {{"fileId", "1daemonConfPlantedByAColleague0"},
                     {"name", "daemon.conf"},
                     {"size", 41},
                     {"mimeType", "text/plain"},
                     {"isFolder", false}};
  auto settings = script("get_settings")["result"];
  ASSERT_TRUE(settings.is_object()) << settings.dump();
  settings["downloadDir"] = (data_dir() / "downloads").string();
  struct Write {
    const char* method;
    json params;
  };
  // Four ways to write into the data folder: a download by item, a download by link through a path
  // with "..", a settings change of the download folder, and making a folder there.
  const Write writes[] = {
      {"enqueue_downloads", {{"items", {item}}, {"targetDir", data_dir().string()}}},
      {"enqueue_download_from_links",
       {{"rawInput", "https://drive.google.com/file/d/1daemonConfPlantedByAColleague0/view"},
        {"targetDir", (root() / ".." / "data").string()}}},
      {"update_settings", {{"settings", settings}}},
      {"create_local_folder", {{"parentPath", data_dir().string()}, {"name", "daemon.conf"}}},
  };
  for (const Write& w : writes) {
    const json answer = script(w.method, w.params);
    EXPECT_EQ(answer["error"]["message"], refused) << w.method << ": " << answer.dump();
  }
  // Nothing named daemon.conf appears, no transfer is queued, and the download folder setting is
  // unchanged.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "daemon.conf"));
  EXPECT_EQ(script("list_transfers")["result"]["tasks"].size(), 0u) << "nothing was queued";
  EXPECT_NE(script("get_settings")["result"]["downloadDir"], settings["downloadDir"]);
}

}  // namespace
}  // namespace tessavon
