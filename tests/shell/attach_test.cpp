// The window and an engine that already runs for its data folder: the
// window becomes that engine's client (its commands over the socket, its
// events from the engine's stream, a quiet note on the page), and hosts its
// own engine when none runs.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "lib/app/app_config.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/gtk/app_shell.hpp"
#include "lib/socket/engine_connection.hpp"
#include "lib/web/access_tokens.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/memory_credential_store.hpp"
#include "shell_driver.hpp"
#include "store/db.hpp"
#include "store/transfer_rows.hpp"
#include "stored_tasks.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#ifndef TESSAVON_CLI_PATH
#error "TESSAVON_CLI_PATH comes from the build"
#endif

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::page_loaded;
using testing::ShellDriver;
using testing::SpawnOptions;
using testing::Subprocess;
using testing::TempDir;

// The note an attached window shows on its page. The first test waits for it as the sign of
// attachment, and the last test checks that it never appears when the window hosts its own engine.
constexpr const char* kNote = "Đã kết nối với dịch vụ chạy nền";
// Read through the driver to get what the page shows. While there is no body yet the ternary
// answers an empty string, so the searches for notice texts simply find nothing.
constexpr const char* kPageText = "document.body ? document.body.innerText : ''";
// Notice shown while the engine the window is attached to is away. The tests wait for it after the
// kill and wait for it to be gone after the engine is back.
constexpr const char* kLostText = "Mất kết nối với Tessavon chạy nền; đang kết nối lại";
// Notice shown once the window has attached again. It fades after a while, so tests read it from
// window.shown rather than from the page text.
constexpr const char* kBackText = "Đã kết nối lại với Tessavon chạy nền.";
// Notice shown when the window stops waiting and runs the engine itself. The reattach test asserts
// it was never shown, and the hosting test waits for it.
constexpr const char* kHostedText = "Tessavon chạy nền không trở lại; cửa sổ này tự chạy bộ máy.";

// Records, in the page, the link's changes and the transfer updates as they
// come, and every notice text that was shown at any moment (the notice that
// the engine is back fades after a while).
std::string watch_the_link_script() {
  // The notice texts are dumped as a JSON array, so the page compares the very strings C++ uses.
  // The MutationObserver reruns note on every DOM change, so a notice still counts as shown if it
  // vanishes between polls. window.listening turns 'yes' only after both listeners are registered,
  // and the tests wait for that before killing the engine.
  return std::string(testing::kPageBridge) +
         "const t = window.t;"
         "window.updates = []; window.links = []; window.shown = [];"
         "const texts = " +
         json::array({kLostText, kBackText, kHostedText}).dump() +
         ";"
         "const note = () => { const s = document.body ? document.body.innerText : '';"
         "  for (const x of texts) if (s.includes(x) && !window.shown.includes(x))"
         "    window.shown.push(x); };"
         "new MutationObserver(note).observe(document.documentElement,"
         "  {subtree: true, childList: true, characterData: true});"
         "Promise.all([t.listen('transfer:update', (e) => window.updates.push(e.payload)),"
         "  t.listen('engine:link', (e) => window.links.push(e.payload))])"
         " .then(() => { window.listening = 'yes'; });";
}

// Asks the page's engine for the queue and for engine_info; the answers land
// in window.answers as ["ok:..." or "err:...", ...].
constexpr const char* kAskQueueAndEngine =
    "{ const t = window.t, show = t.show;"
    "Promise.all([show(t.invoke('list_transfers')), show(t.invoke('engine_info'))])"
    " .then((r) => { window.answers = JSON.stringify(r); }); }";

// The window's own engine answers: the queue holds `task`, and engine_info,
// which only an engine in another process answers, is an error.
void expect_the_windows_own_answers(ShellDriver& d, std::string_view task) {
  // Callers come here only after waiting for window.answers to be non-empty, because parsing the
  // empty fallback would throw.
  auto answers = json::parse(d.eval("window.answers || ''"));
  ASSERT_EQ(answers.size(), 2u);
  const std::string listed = answers[0];
  // The id is searched in its JSON-quoted form inside the raw "ok:..." listing. For example, "p5"
  // matches only with its quotes, so a longer id that merely contains it does not.
  EXPECT_NE(listed.find(json(task).dump()), std::string::npos) << listed;
  // An engine_info error is what separates the window's own engine from a daemon, which answers it
  // with its host and pid.
  EXPECT_TRUE(std::string(answers[1]).starts_with("err:")) << answers[1];
}

// Fixture for the attach tests. Each test sets `script` and calls run_window, which builds an
// AppShell on a fresh data folder whose Drive, upload and update endpoints point at port 9 on
// localhost. Once the shell is ready, on_ready creates the driver, lets the script queue its steps
// and starts it.
class AttachTest : public ::testing::Test {
 protected:
  // The "engine:link" payloads the page has heard, in order (discarded when
  // the page's list cannot be read).
  static json links(ShellDriver& d) {
    // Passing false makes parse return a discarded value instead of throwing, so a poll that reads
    // an unparsable answer just fails its is_array() check.
    return json::parse(d.eval("JSON.stringify(window.links || [])"), nullptr, false);
  }

  void SetUp() override {
    // Every path sits under the TempDir, so each test gets its own data folder and therefore its
    // own engine socket path from engine_socket_path.
    data_dir = dir / "app-data";
    std::filesystem::create_directories(data_dir);
    // The data folder is limited to owner read, write and execute before any engine or window uses
    // it.
    std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all);
  }

  // Puts a paused upload with id `id` into the data folder before any engine starts, so a daemon
  // and the window's own engine both find it queued.
  void store_paused_upload(const std::string& id) {
    testing::store_paused_upload(data_dir, dir.path(), id);
  }

  // An empty `attach_to` leaves the window no socket to attach to. When return_clock is given, it
  // times the wait for a lost engine to come back.
  std::unique_ptr<AppShell> make_app(std::filesystem::path attach_to,
                                     std::shared_ptr<Clock> return_clock = nullptr) {
    AppShellOptions options;
    options.setup.data_dir = data_dir;
    options.setup.drive_api_base = "http://127.0.0.1:9/drive/v3";
    options.setup.upload_base = "http://127.0.0.1:9/upload/drive/v3";
    options.setup.credentials = std::make_shared<MemoryCredentialStore>();
    options.setup.opener = std::make_shared<RecordingOpener>();
    // Every environment lookup answers nothing, so setup does not depend on the variables of the
    // test runner.
    options.setup.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    options.shell = ShellOptions{dir / "web-data", dir / "web-cache", nullptr};
    UpdaterConfig updater;
    updater.endpoints = {"http://127.0.0.1:9/updates/latest.json"};
    updater.current_version = "0.2.1";
    updater.executable = dir / "tessavon";
    options.updater = updater;
    options.attach_to = std::move(attach_to);
    options.engine_return_clock = std::move(return_clock);
    auto app = AppShell::create(app_config(), embedded_assets(), std::move(options));
    // On failure the error is printed and nullptr is returned, which run_window's ASSERT_TRUE then
    // stops on.
    EXPECT_TRUE(app.has_value()) << (app ? "" : app.error());
    if (!app) return nullptr;
    (*app)->on_ready = [this](AppShell& a) {
      driver = std::make_unique<ShellDriver>(a.shell(), driver_limit);
      script(*driver, a);
      driver->start();
    };
    return std::move(*app);
  }

  // Runs the window with `script` until it exits: it exits 0 with the
  // script played to its end.
  void run_window(std::filesystem::path attach_to, std::shared_ptr<Clock> return_clock = nullptr) {
    auto app = make_app(std::move(attach_to), std::move(return_clock));
    ASSERT_TRUE(app);
    // run() returns after a step calls request_exit(0). An exit code of 0 together with finished()
    // shows the script played to its end.
    EXPECT_EQ(app->run(), 0);
    ASSERT_TRUE(driver);
    // finished() stays false when the script did not reach its end, for example when driver_limit
    // ran out first.
    EXPECT_TRUE(driver->finished());
  }

  // A daemon's command line for this data folder, its Drive out of reach,
  // with `extra` options after.
  SpawnOptions daemon_options(std::initializer_list<std::string> extra = {}) {
    SpawnOptions o;
    // The Drive and upload bases point at port 9, so the daemon reaches no server. Options passed
    // in `extra`, such as --listen, are appended after these.
    o.argv = {TESSAVON_CLI_PATH,  "daemon",
              "--data-dir",       data_dir.string(),
              "--drive-api-base", "http://127.0.0.1:9/drive/v3",
              "--upload-base",    "http://127.0.0.1:9/upload/drive/v3"};
    o.argv.insert(o.argv.end(), extra);
    // Setting DISPLAY to nullopt removes it from the child's environment, so the daemon starts
    // without one.
    o.env["DISPLAY"] = std::nullopt;
    return o;
  }

  // A daemon for this data folder, serving once its socket answers.
  std::unique_ptr<Subprocess> start_daemon() {
    auto daemon = std::make_unique<Subprocess>(daemon_options());
    EXPECT_TRUE(daemon->started());
    auto socket = engine_socket_path(data_dir);
    EXPECT_TRUE(socket);
    // The daemon counts as serving only once a fresh connection answers engine_info. Each probe is
    // a new connection, dropped when the lambda returns.
    EXPECT_TRUE(testing::eventually(
        [&] {
          auto probe = EngineConnection::connect(*socket);
          return probe && (*probe)->call("engine_info").ok;
        },
        testing::kProcessBound))
        << daemon->stderr_text();
    return daemon;
  }

  TempDir dir;
  std::filesystem::path data_dir;
  // How long the driver may take to play the script. Tests that kill and restart daemons raise it
  // to 240 seconds.
  std::chrono::seconds driver_limit{60};
  std::unique_ptr<ShellDriver> driver;
  // Called from on_ready with the driver and the shell. Each test sets it before run_window.
  std::function<void(ShellDriver&, AppShell&)> script;
};

// Through the socket, the window's commands reach the daemon, which reports host "daemon" and its
// own pid. The daemon's events also arrive in the page.
TEST_F(AttachTest, TheWindowBecomesTheClientOfARunningEngine) {
  store_paused_upload("p1");
  Subprocess daemon(daemon_options());
  ASSERT_TRUE(daemon.started());
  auto socket = engine_socket_path(data_dir);
  ASSERT_TRUE(socket) << socket.error();
  std::unique_ptr<EngineConnection> probe;
  ASSERT_TRUE(testing::eventually(
      [&] {
        // A failed connect leaves probe null, so eventually keeps polling until the daemon's
        // socket accepts a connection.
        if (auto c = EngineConnection::connect(*socket)) probe = std::move(*c);
        return probe != nullptr;
      },
      testing::kProcessBound))
      << daemon.stderr_text();
  // The pid the engine reports over the connection, compared later with the pid that engine_info
  // answers to the page.
  const pid_t engine_pid = probe->engine_pid();
  // Dropping the probe leaves the window as the engine's only client in this test.
  probe.reset();

  script = [&](ShellDriver& d, AppShell& app) {
    // A null state() shows the window started no engine of its own.
    EXPECT_EQ(app.state(), nullptr) << "an attached window hosts no engine";
    d.then(
         "the page", [&] { return page_loaded(d); },
         [&] {
           // The listener is registered before the three invokes run, so the update that
           // resume_transfer causes cannot arrive before it.
           d.run_js(std::string(testing::kPageBridge) +
                    "const t = window.t, show = t.show;"
                    "window.updates = [];"
                    "t.listen('transfer:update', (e) => window.updates.push(e.payload))"
                    " .then(() => Promise.all([show(t.invoke('list_transfers')),"
                    "   show(t.invoke('engine_info')),"
                    "   show(t.invoke('resume_transfer', {taskId: 'p1'}))]))"
                    " .then((r) => { window.answers = JSON.stringify(r); });");
         })
        .then(
            "the engine's answers", [&] { return !d.eval("window.answers || ''").empty(); },
            [&] {
              auto answers = json::parse(d.eval("window.answers || ''"));
              ASSERT_EQ(answers.size(), 3u);
              const std::string listed = answers[0];
              ASSERT_TRUE(listed.starts_with("ok:")) << listed;
              // show prefixes each answer with "ok:" or "err:", both three characters long, so
              // substr(3) is the bare JSON result.
              auto tasks = json::parse(listed.substr(3))["tasks"];
              ASSERT_EQ(tasks.size(), 1u) << listed;
              EXPECT_EQ(tasks[0]["id"], "p1");
              const std::string info = answers[1];
              ASSERT_TRUE(info.starts_with("ok:")) << info;
              EXPECT_EQ(json::parse(info.substr(3))["host"], "daemon");
              EXPECT_EQ(json::parse(info.substr(3))["pid"], engine_pid);
              // resume_transfer answers null. Its effect shows as the queued update checked in the
              // next step.
              EXPECT_EQ(answers[2], "ok:null");
            })
        .then(
            "the engine's event in the page",
            // eval answers "" until its expression has been evaluated once:
            // the updates are read from the expression that was polled.
            [&] {
              const auto updates = d.eval("JSON.stringify(window.updates || [])");
              return !updates.empty() && updates != "[]";
            },
            [&] {
              auto updates = json::parse(d.eval("JSON.stringify(window.updates || [])"));
              ASSERT_FALSE(updates.empty());
              EXPECT_EQ(updates[0]["id"], "p1");
              EXPECT_EQ(updates[0]["status"], "queued");
            })
        .then(
            "the note", [&] { return d.eval(kPageText).find(kNote) != std::string::npos; },
            [&] {
              // The queue emptied through the engine: its listing is then an
              // empty page, which the window passes on like any other.
              d.run_js(
                  "{ const t = window.t, show = t.show;"
                  "t.invoke('cancel_transfer', {taskId: 'p1'})"
                  " .then(() => t.invoke('remove_transfer', {taskId: 'p1'}))"
                  " .then(() => show(t.invoke('list_transfers')))"
                  " .then((r) => { window.emptied = r; }, (e) => { window.emptied = 'err:' + e; "
                  "}); }");
            })
        .then(
            "the empty page", [&] { return !d.eval("window.emptied || ''").empty(); },
            [&] {
              const std::string emptied = d.eval("window.emptied || ''");
              ASSERT_TRUE(emptied.starts_with("ok:")) << emptied;
              // Even an empty listing carries all three fields: no tasks, a null nextCursor and a
              // total of 0.
              EXPECT_EQ(json::parse(emptied.substr(3)),
                        json::parse(R"({"tasks":[],"nextCursor":null,"total":0})"));
            })
        .then(
            "the page still there after the empty page",
            [&] { return d.eval(kPageText).find(kNote) != std::string::npos; },
            [&] { app.shell().request_exit(0); });
  };
  // run_window's ASSERTs abort only run_window itself, so ASSERT_NO_FATAL_FAILURE stops the test
  // here before the daemon is checked.
  ASSERT_NO_FATAL_FAILURE(run_window(*socket));
  // Closing the window leaves the engine running.
  EXPECT_TRUE(daemon.running());
  // SIGTERM followed by exit code 0 shows the daemon still shuts down cleanly after serving the
  // window.
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(60s), 0) << daemon.stderr_text();
}

// A browser's client of the same engine, through the daemon's HTTP listener
// with a control token, while the window is attached over the socket: what
// one of them does, the other sees.
TEST_F(AttachTest, TheWindowAndABrowsersClientShareOneQueue) {
  store_paused_upload("p3");
  // The token file is written into the data folder, so the daemon started next accepts this
  // control token.
  AccessTokenFile tokens(data_dir);
  auto token = tokens.create("laptop", AccessScope::Control, 1);
  ASSERT_TRUE(token);
  // Port 0 leaves the choice of port to the listener, and the test reads the chosen one back from
  // the daemon's stderr.
  Subprocess daemon(daemon_options({"--listen", "127.0.0.1:0"}));
  ASSERT_TRUE(daemon.started());
  const std::regex listening(R"(web: listening on http://127\.0\.0\.1:(\d+))");
  std::smatch port;
  std::string log;
  // log is reassigned on every poll, so a failure prints the latest stderr.
  ASSERT_TRUE(testing::eventually(
      [&] { return std::regex_search(log = daemon.stderr_text(), port, listening); },
      testing::kProcessBound))
      << log;
  httplib::Client browser("127.0.0.1", std::stoi(port[1].str()));
  browser.set_read_timeout(30, 0);
  // Every RPC sends both the bearer token and the X-Tessavon-Request header.
  const httplib::Headers headers = {{"Authorization", "Bearer " + token->secret},
                                    {"X-Tessavon-Request", "1"}};
  // Posts a JSON-RPC 2.0 request with a fixed id of 1. A failed request or a non-200 status
  // records a failure and returns null json. A body that is not JSON yields a discarded value
  // instead of throwing.
  const auto rpc = [&](const std::string& method, const json& params) {
    auto answer = browser.Post(
        "/rpc", headers,
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump(),
        "application/json");
    EXPECT_TRUE(answer && answer->status == 200) << method;
    return answer ? json::parse(answer->body, nullptr, false) : json();
  };
  auto socket = engine_socket_path(data_dir);
  ASSERT_TRUE(socket) << socket.error();

  script = [&](ShellDriver& d, AppShell& app) {
    d.then(
         "the page", [&] { return page_loaded(d); },
         [&] {
           d.run_js(std::string(testing::kPageBridge) +
                    "window.updates = [];"
                    "window.t.listen('transfer:update', (e) => window.updates.push(e.payload))"
                    " .then(() => { window.listening = 'yes'; });");
         })
        .then(
            "the page listening", [&] { return d.eval("window.listening || ''") == "yes"; },
            [&] {
              // The browser resumes p3 only once the page listens, so the queued update has to
              // reach the window through its attachment.
              EXPECT_TRUE(rpc("resume_transfer", {{"taskId", "p3"}})["result"].is_null());
            })
        .then(
            "the browser's resume in the window",
            [&] {
              const auto updates = d.eval("JSON.stringify(window.updates || [])");
              return !updates.empty() && updates != "[]";
            },
            [&] {
              auto updates = json::parse(d.eval("JSON.stringify(window.updates || [])"));
              EXPECT_EQ(updates[0]["id"], "p3");
              EXPECT_EQ(updates[0]["status"], "queued");
              d.run_js(
                  "{ const t = window.t;"
                  "t.invoke('cancel_transfer', {taskId: 'p3'})"
                  " .then(() => t.invoke('remove_transfer', {taskId: 'p3'}))"
                  " .then(() => { window.removed = 'ok'; }, (e) => { window.removed = 'err:' + e; "
                  "}); }");
            })
        .then(
            "the window's removal", [&] { return !d.eval("window.removed || ''").empty(); },
            [&] {
              EXPECT_EQ(d.eval("window.removed || ''"), "ok");
              // The window removed p3 over the socket, and the browser's listing then shows a
              // total of 0: both clients see one queue.
              EXPECT_EQ(rpc("list_transfers", json::object())["result"]["total"], 0);
              app.shell().request_exit(0);
            });
  };
  ASSERT_NO_FATAL_FAILURE(run_window(*socket));
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(60s), 0) << daemon.stderr_text();
}

// The engine the window is attached to is killed and started again: the
// window says it is away, its commands say the engine is restarting, and it
// attaches again by itself and passes on the new engine's events.
TEST_F(AttachTest, TheWindowReattachesToARestartedEngineAndSaysSo) {
  store_paused_upload("p4");
  auto daemon = start_daemon();
  auto socket = engine_socket_path(data_dir);
  ASSERT_TRUE(socket) << socket.error();
  // A kill, a wait and a fresh daemon take longer than the default limit allows.
  driver_limit = std::chrono::seconds(240);
  // Checks window.shown rather than the page text, because the reconnect notice may fade before it
  // is polled.
  const auto shown = [](ShellDriver& d, const char* text) {
    return d.eval("JSON.stringify(window.shown || [])").find(text) != std::string::npos;
  };
  script = [&](ShellDriver& d, AppShell& app) {
    d.then(
         "the page", [&] { return page_loaded(d); }, [&] { d.run_js(watch_the_link_script()); })
        .then(
            "the page listening, its own listener too",
            [&] {
              // At least two engine:link listeners, the page's and the window's own, must be in
              // place before the kill, so both hear about it.
              return d.eval("window.listening || ''") == "yes" &&
                     app.shell().listeners_of("engine:link") >= 2;
            },
            [&] { daemon->signal(SIGKILL); })
        .then(
            "the banner while the engine is away",
            [&] {
              auto l = links(d);
              return l.is_array() && !l.empty() && l[0]["state"] == "lost" &&
                     d.eval(kPageText).find(kLostText) != std::string::npos;
            },
            [&] {
              // The lost event carries limitSeconds 60, the wait this test expects before the
              // window would host the engine.
              EXPECT_EQ(links(d)[0]["limitSeconds"], 60);
              d.run_js(
                  "window.t.show(window.t.invoke('list_transfers'))"
                  " .then((r) => { window.away = r; });");
            })
        .then(
            "the answer while away", [&] { return !d.eval("window.away || ''").empty(); },
            [&] {
              // While the engine is away, commands fail with kEngineRestartingText, JSON-quoted
              // after "err:".
              EXPECT_EQ(d.eval("window.away || ''"),
                        "err:" + json(std::string(kEngineRestartingText)).dump());
              EXPECT_EQ(app.state(), nullptr) << "the window waits before it hosts the engine";
              // Assigning the new daemon replaces the killed Subprocess.
              daemon = start_daemon();
            })
        .then(
            "the window attached again",
            [&] {
              auto l = links(d);
              // Passes when there is a second link event, the reconnect notice has been shown at
              // some point, and the lost notice is gone.
              return l.is_array() && l.size() >= 2 && shown(d, kBackText) &&
                     d.eval(kPageText).find(kLostText) == std::string::npos;
            },
            [&] {
              auto l = links(d);
              // Exactly two events, lost then reconnected: the window never took to hosting.
              ASSERT_EQ(l.size(), 2u) << l.dump();
              EXPECT_EQ(l[1]["state"], "reconnected");
              // The reconnected event names the new daemon's pid.
              EXPECT_EQ(l[1]["pid"], daemon->pid());
              d.run_js(
                  "window.t.show(window.t.invoke('resume_transfer', {taskId: 'p4'}))"
                  " .then((r) => { window.resumed = r; });");
            })
        .then(
            "the new engine's answer and event in the page",
            [&] {
              const auto updates = d.eval("JSON.stringify(window.updates || [])");
              const auto resumed = d.eval("window.resumed || ''");
              return !updates.empty() && updates != "[]" && !resumed.empty();
            },
            [&] {
              EXPECT_EQ(d.eval("window.resumed || ''"), "ok:null");
              auto updates = json::parse(d.eval("JSON.stringify(window.updates || [])"));
              EXPECT_EQ(updates[0]["id"], "p4");
              EXPECT_EQ(updates[0]["status"], "queued");
              EXPECT_FALSE(shown(d, kHostedText));
              EXPECT_EQ(app.state(), nullptr);
              app.shell().request_exit(0);
            });
  };
  ASSERT_NO_FATAL_FAILURE(run_window(*socket));
  // The new daemon is still running after the window closed.
  EXPECT_TRUE(daemon->running());
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(60s), 0) << daemon->stderr_text();
}

// The page reloads while the engine is away: the page that comes then
// listens after the link changed, and is told where it stands all the same;
// once the engine is back the notice goes.
TEST_F(AttachTest, APageThatListensAfterTheEngineWentAwayIsToldSo) {
  auto daemon = start_daemon();
  auto socket = engine_socket_path(data_dir);
  ASSERT_TRUE(socket) << socket.error();
  driver_limit = std::chrono::seconds(240);
  script = [&](ShellDriver& d, AppShell& app) {
    // The engine is killed as soon as the page has loaded, before any page script listens for
    // engine:link.
    d.then(
         "the page", [&] { return page_loaded(d); }, [&] { daemon->signal(SIGKILL); })
        .then(
            "the window knows the engine is away",
            [&] {
              // The query is sent again on each poll, and the step passes once window.away holds
              // the restarting error.
              d.run_js(std::string(testing::kPageBridge) +
                       "window.t.show(window.t.invoke('engine_info'))"
                       " .then((r) => { window.away = r; });");
              return d.eval("window.away || ''") ==
                     "err:" + json(std::string(kEngineRestartingText)).dump();
            },
            [&] { d.run_js("window.before_reload = 1; location.reload();"); })
        .then(
            "the reloaded page",
            [&] { return page_loaded(d) && d.eval("String(window.before_reload)") == "undefined"; },
            [&] { d.run_js(watch_the_link_script()); })
        .then(
            "the late listeners told the engine is away",
            [&] {
              auto l = links(d);
              return l.is_array() && !l.empty() &&
                     d.eval(kPageText).find(kLostText) != std::string::npos;
            },
            [&] {
              // Although it began listening after the engine went away, the reloaded page still
              // gets "lost" as its first link event.
              EXPECT_EQ(links(d)[0]["state"], "lost");
              daemon = start_daemon();
            })
        .then(
            "the engine back, the notice gone",
            [&] {
              auto l = links(d);
              return l.is_array() && l.size() >= 2 &&
                     d.eval(kPageText).find(kLostText) == std::string::npos;
            },
            [&] {
              // The last link event says reconnected, and the window still hosts no engine.
              EXPECT_EQ(links(d).back()["state"], "reconnected");
              EXPECT_EQ(app.state(), nullptr);
              app.shell().request_exit(0);
            });
  };
  ASSERT_NO_FATAL_FAILURE(run_window(*socket));
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(60s), 0) << daemon->stderr_text();
}

// No engine comes back (on a clock that moves by itself, so the minute
// passes at once): the window takes the engine lock, runs start-up, serves
// the socket itself and says so.
TEST_F(AttachTest, WhenTheEngineDoesNotComeBackTheWindowHostsItAndSaysSo) {
  store_paused_upload("p5");
  auto daemon = start_daemon();
  auto socket = engine_socket_path(data_dir);
  ASSERT_TRUE(socket) << socket.error();
  // The clock moves by itself, so the wait limit for the engine's return passes without real
  // waiting.
  auto clock = std::make_shared<testing::FakeClock>(testing::FakeClock::Mode::AutoAdvance);
  driver_limit = std::chrono::seconds(240);
  // Holds a daemon started after the window has taken over, so the test can check after the window
  // closes that it exited.
  std::unique_ptr<Subprocess> late;
  script = [&](ShellDriver& d, AppShell& app) {
    d.then(
         "the page", [&] { return page_loaded(d); }, [&] { d.run_js(watch_the_link_script()); })
        .then(
            "the page listening, its own listener too",
            [&] {
              return d.eval("window.listening || ''") == "yes" &&
                     app.shell().listeners_of("engine:link") >= 2;
            },
            [&] { daemon->signal(SIGKILL); })
        .then(
            "the window hosting the engine",
            [&] {
              auto l = links(d);
              return l.is_array() && l.size() >= 2 &&
                     d.eval("JSON.stringify(window.shown || [])").find(kHostedText) !=
                         std::string::npos;
            },
            [&] {
              auto l = json::parse(d.eval("JSON.stringify(window.links || [])"));
              ASSERT_EQ(l.size(), 2u) << l.dump();
              EXPECT_EQ(l[0]["state"], "lost");
              EXPECT_EQ(l[1]["state"], "hosting");
              // At least kEngineReturnLimit passed on the injected clock before the window hosted.
              EXPECT_GE(clock->elapsed(), kEngineReturnLimit);
              // A non-null state means the window now runs its own engine.
              EXPECT_NE(app.state(), nullptr);
              d.run_js(kAskQueueAndEngine);
            })
        .then(
            "the window's own answers", [&] { return !d.eval("window.answers || ''").empty(); },
            [&] {
              ASSERT_NO_FATAL_FAILURE(expect_the_windows_own_answers(d, "p5"));
              // The socket is the window's now, and so is the lock: a daemon
              // started meanwhile stops at once.
              auto probe = EngineConnection::connect(*socket);
              ASSERT_TRUE(probe) << probe.error();
              auto info = (*probe)->call("engine_info");
              ASSERT_TRUE(info.ok) << info.json;
              // The engine behind the socket reports host "window" and the pid of this test
              // process, because the window runs inside it.
              EXPECT_EQ(json::parse(info.json)["host"], "window");
              EXPECT_EQ(json::parse(info.json)["pid"], ::getpid());
              SpawnOptions o;
              // This late daemon gets only the data folder. It is expected to exit on its own
              // because the window holds the engine lock.
              o.argv = {TESSAVON_CLI_PATH, "daemon", "--data-dir", data_dir.string()};
              o.env["DISPLAY"] = std::nullopt;
              late = std::make_unique<Subprocess>(o);
            })
        .then(
            "the late daemon refused", [&] { return !late->running(); },
            [&] { app.shell().request_exit(0); });
  };
  ASSERT_NO_FATAL_FAILURE(run_window(*socket, clock));
  ASSERT_TRUE(late);
  // kEngineRunningExitCode is the exit code expected when a daemon stops because an engine already
  // runs for its folder.
  EXPECT_EQ(late->wait(60s), kEngineRunningExitCode) << late->stderr_text();
}

// With nothing to attach to, the window hosts the engine from the start and shows no attached
// note.
TEST_F(AttachTest, WithoutARunningEngineTheWindowHostsItAndSaysNothing) {
  store_paused_upload("p2");
  script = [&](ShellDriver& d, AppShell& app) {
    // Checked before any step runs: hosting starts together with the window.
    ASSERT_NE(app.state(), nullptr) << "the window hosts the engine";
    d.then(
         "the page", [&] { return page_loaded(d); },
         [&] { d.run_js(std::string(testing::kPageBridge) + kAskQueueAndEngine); })
        .then(
            "the answers", [&] { return !d.eval("window.answers || ''").empty(); },
            [&] {
              ASSERT_NO_FATAL_FAILURE(expect_the_windows_own_answers(d, "p2"));
              EXPECT_EQ(d.eval(kPageText).find(kNote), std::string::npos);
              app.shell().request_exit(0);
            });
  };
  // An empty path gives the window no socket to attach to.
  run_window({});
}

}  // namespace
}  // namespace tessavon
