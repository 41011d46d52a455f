// The application in its window with the real start-up behind it.

#include "lib/gtk/app_shell.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/app/app_config.hpp"
#include "lib/embedded_assets.hpp"
#include "platform/memory_credential_store.hpp"
#include "shell_driver.hpp"
#include "store/transfer_rows.hpp"
#include "stored_tasks.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::menu_item;
using testing::page_loaded;
using testing::ShellDriver;
using testing::TempDir;
using testing::window_visible;

// Runs AppShell inside the test process. A test sets script before make_app; on_ready builds a
// ShellDriver over the shell, lets script chain its steps, then starts it. run returns once a step
// ends the application, and the fixture keeps the driver so finished can be checked afterwards.
class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override { data_dir = dir / "app-data"; }

  // Must be called before make_app, so that start-up reads these settings from the database.
  void store_settings(const AppSettings& settings) {
    auto db = open_db(data_dir);
    ASSERT_TRUE(db);
    ASSERT_TRUE(kv_put(*db, kAppSettingsKey, settings_json(settings)));
  }

  void store_paused_upload(const std::string& id) {
    testing::store_paused_upload(data_dir, dir.path(), id);
  }

  // Drive and upload requests go to a local address, so Drive commands fail there. env answers
  // nullopt for every name, so no variable of the test process reaches start-up. opener, open_mail
  // and restart record what the page asks for, and the tests read those records once run returns.
  std::unique_ptr<AppShell> make_app() {
    AppShellOptions options;
    options.setup.data_dir = data_dir;
    options.setup.drive_api_base = "http://127.0.0.1:9/drive/v3";
    options.setup.upload_base = "http://127.0.0.1:9/upload/drive/v3";
    options.setup.credentials = std::make_shared<MemoryCredentialStore>();
    options.setup.opener = opener;
    options.setup.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    options.shell = ShellOptions{dir / "web-data", dir / "web-cache", nullptr};
    // mailto addresses reach this hook rather than the opener; the opener test checks both lists.
    options.open_mail = [this](const std::string& url) -> Status {
      mails.push_back(url);
      return {};
    };
    // The returned text is what the page receives as the restart's error, as the opener test's
    // ninth answer shows, and each call is counted.
    options.restart = [this] {
      ++restarts;
      return std::string("restart refused in the test");
    };
    UpdaterConfig updater;
    // Plain http: refused before any request is made.
    updater.endpoints = {"http://127.0.0.1:9/updates/latest.json"};
    updater.current_version = "0.2.1";
    updater.executable = dir / "tessavon";
    options.updater = updater;
    // On failure the EXPECT prints the error and nullptr is returned, so the caller's ASSERT_TRUE
    // stops the test.
    auto app = AppShell::create(app_config(), embedded_assets(), std::move(options));
    EXPECT_TRUE(app.has_value()) << (app ? "" : app.error());
    if (!app) return nullptr;
    (*app)->on_ready = [this](AppShell& a) {
      driver = std::make_unique<ShellDriver>(a.shell());
      script(*driver, a);
      driver->start();
    };
    return std::move(*app);
  }

  // Gives "" when the engine has no such task. The task's mutex is held while its status is read,
  // because workers may change it meanwhile.
  std::string status_of(AppShell& app, const std::string& id) {
    auto live = app.state()->engine->find_task(id);
    if (!live) return "";
    std::lock_guard lock(live->mutex);
    return std::string(transfer_status_word(live->task.status));
  }

  TempDir dir;
  std::filesystem::path data_dir;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::unique_ptr<ShellDriver> driver;
  // Each test assigns this before make_app; on_ready calls it once with the driver and the running
  // application.
  std::function<void(ShellDriver&, AppShell&)> script;
  std::vector<std::string> mails;  // main thread or a worker, one at a time in the tests
  int restarts = 0;
};

// The first statistics event with http3Enabled true, as JSON text, or "null" while none has
// arrived.
constexpr const char* kToldStats =
    "JSON.stringify(window.stats.find((s) => s.http3Enabled) || null)";

TEST_F(AppShellTest, TheWindowOpensAndThePageReachesTheRealCommandsAndEvents) {
  const std::string title(app_config().main_window.title);
  script = [&](ShellDriver& d, AppShell& app) {
    Shell& shell = app.shell();
    // Steps run in order. Each names what it waits for, gives the condition to poll, and gives the
    // action to take once the condition holds.
    d.then(
         "the window", [&] { return window_visible(shell); },
         [&] {
           EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(shell.main_window())), "main");
           EXPECT_STREQ(gtk_window_get_title(shell.main_window()), title.c_str());
           int width = 0, height = 0;
           gtk_window_get_size(shell.main_window(), &width, &height);
           EXPECT_EQ(width, 1220);
           EXPECT_EQ(height, 790);
         })
        .then(
            "the page", [&] { return page_loaded(d); },
            [&] {
              // The listener is registered before the calls, so no later statistics event is
              // missed. Promise.all keeps the answers in the order the calls were made, and show
              // turns each into the "ok:" or "err:" text checked below.
              d.run_js(std::string(testing::kPageBridge) +
                       "const t = window.t, show = t.show;"
                       "window.stats = [];"
                       "window.listening = t.listen('transfer:stats', "
                       "  (e) => window.stats.push(e.payload));"
                       "Promise.all([show(t.invoke('get_settings')),"
                       "  show(t.invoke('list_transfers', {})),"
                       "  show(t.invoke('pause_transfer', {})),"
                       "  show(t.invoke('list_drive_files', {folderId: 'root'})),"
                       "  show(t.invoke('get_transfer_stats'))])"
                       ".then((r) => { window.answers = JSON.stringify(r); });");
            })
        .then(
            "the answers", [&] { return !d.eval("window.answers || ''").empty(); },
            [&] {
              auto answers = json::parse(d.eval("window.answers || ''"));
              ASSERT_EQ(answers.size(), 5u);
              // The page reads numbers as numbers: 0.0 arrives as 0.
              const std::string settings = answers[0];
              ASSERT_TRUE(settings.starts_with("ok:")) << settings;
              EXPECT_EQ(json::parse(settings.substr(3)),
                        json::parse(settings_json(default_settings())));
              EXPECT_EQ(answers[1], "ok:{\"tasks\":[],\"nextCursor\":null,\"total\":0}");
              // pause_transfer without taskId is refused by the argument check, before the command
              // itself runs.
              EXPECT_EQ(answers[2],
                        "err:\"invalid args `taskId` for command `pause_transfer`: command "
                        "pause_transfer missing required key taskId\"");
              // A Drive command reaches its body, which needs a signed-in account.
              EXPECT_EQ(answers[3],
                        "err:\"Lỗi xác thực Google OAuth: Bạn chưa đăng nhập tài khoản Google "
                        "Drive.\"");
              // The idle engine's totals, asked for: its ticker sends nothing new.
              const std::string totals = answers[4];
              ASSERT_TRUE(totals.starts_with("ok:")) << totals;
              auto stats = json::parse(totals.substr(3));
              EXPECT_EQ(stats["activeUploads"], 0);
              EXPECT_EQ(stats["http3Enabled"], false);
              // A setting the totals carry changes: the ticker tells the page.
              d.run_js(
                  "window.listening.then(() => window.t.invoke('get_settings'))"
                  "  .then((s) => window.t.invoke('update_settings', "
                  "    {settings: Object.assign({}, s, {enableHttp3: true})}));");
            })
        .then(
            "the engine's statistics in the page",
            [&] {
              // The text is empty while the page cannot answer and "null" until an event carrying
              // the new setting arrives.
              const auto told = d.eval(kToldStats);
              return !told.empty() && told != "null";
            },
            [&] {
              // An idle tick that came before the change may come first.
              auto stats = json::parse(d.eval(kToldStats));
              EXPECT_EQ(stats["activeUploads"], 0);
              EXPECT_EQ(shell.tray_tooltip(), "Tessavon — Sẵn sàng");
              // Ending with code 0 makes run return 0, which the test checks next.
              shell.request_exit(0);
            });
  };
  auto app = make_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->run(), 0);
  ASSERT_TRUE(driver);
  // finished shows that every step's condition was met and its action ran.
  EXPECT_TRUE(driver->finished());
}

TEST_F(AppShellTest, TheOpenerTheUpdaterAndTheRestartAsThePageCallsThem) {
  script = [&](ShellDriver& d, AppShell& app) {
    d.then(
         "the page", [&] { return page_loaded(d); },
         [&] {
           d.run_js(std::string(testing::kPageBridge) +
                    "const t = window.t;"
                    "Promise.all(["
                    " t.invoke('plugin:opener|open_url', {url: 'https://drive.google.com/x'}),"
                    " t.invoke('plugin:opener|open_url', {url: 'mailto:help@example.com'}),"
                    " t.invoke('plugin:opener|open_url', {url: 'file:///etc/passwd'}),"
                    " t.invoke('plugin:opener|open_url', {url: 'ftp://example.com/f'}),"
                    " t.invoke('plugin:opener|open_url', {url: 'http://example.com/'}),"
                    " t.invoke('plugin:updater|check'),"
                    " t.invoke('plugin:updater|download_and_install', {rid: 42, onEvent: 1}),"
                    " t.invoke('plugin:resources|close', {rid: 42}),"
                    " t.invoke('plugin:process|restart'),"
                    " t.invoke('plugin:updater|source')"
                    "].map(t.show)).then((r) => { window.answers = JSON.stringify(r); });");
         })
        .then(
            "the answers", [&] { return !d.eval("window.answers || ''").empty(); },
            [&] {
              auto a = json::parse(d.eval("window.answers || ''"));
              ASSERT_EQ(a.size(), 10u);
              // The https address goes to the opener and the mailto address to open_mail; both
              // answer null.
              EXPECT_EQ(a[0], "ok:null");
              EXPECT_EQ(a[1], "ok:null");
              // file, ftp and plain http addresses are all refused with the same scope error, and
              // none reaches either hook.
              for (int i : {2, 3, 4})
                EXPECT_EQ(a[i], "err:\"the address is outside the opener's scope\"") << i;
              // Without a key compiled in nothing is checked (nothing could be
              // installed); with one, the check refuses the plain-http server.
              const auto source = a[9].get<std::string>();
              ASSERT_TRUE(source.starts_with("ok:")) << source;
              const auto origin = json::parse(source.substr(3));
              EXPECT_EQ(origin["origin"], "http://127.0.0.1:9");
              if (origin["canInstall"] == false)
                EXPECT_EQ(a[5], "ok:null");
              else
                EXPECT_EQ(a[5],
                          "err:\"the update server address must use https: "
                          "http://127.0.0.1:9/updates/latest.json\"");
              // 42 names no update the updater knows, so the download is refused. Closing that
              // same resource id still answers null.
              EXPECT_EQ(a[6], "err:\"no update with this id was found\"");
              EXPECT_EQ(a[7], "ok:null");
              // The page gets the restart hook's own refusal text as the error.
              EXPECT_EQ(a[8], "err:\"restart refused in the test\"");
              EXPECT_EQ(opener->urls(), std::vector<std::string>{"https://drive.google.com/x"});
              EXPECT_EQ(mails, std::vector<std::string>{"mailto:help@example.com"});
              EXPECT_EQ(restarts, 1);
              app.shell().request_exit(0);
            });
  };
  auto app = make_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->run(), 0);
  ASSERT_TRUE(driver);
  EXPECT_TRUE(driver->finished());
}

TEST_F(AppShellTest, ClosingHidesToTheTrayWhileMinimiseToTrayIsOnAndTheTrayDrivesTheEngine) {
  // No settings are stored, so start-up uses the defaults, under which closing hides the window to
  // the tray.
  store_paused_upload("task-1");
  script = [&](ShellDriver& d, AppShell& app) {
    Shell& shell = app.shell();
    d.then(
         "the window and the tray", [&] { return window_visible(shell) && shell.tray_menu(); },
         [&] { gtk_window_close(shell.main_window()); })
        .then(
            "the window to hide", [&] { return !window_visible(shell); },
            [&] {
              EXPECT_NE(shell.main_window(), nullptr) << "hidden, not destroyed";
              // The tray item is found by its label; activating it should resume the paused task.
              gtk_menu_item_activate(menu_item(shell.tray_menu(), "Tiếp tục tất cả"));
            })
        .then(
            // Resumed, the task runs on the workers of this build and fails.
            "the tray's resume all to reach the engine",
            [&] { return status_of(app, "task-1") == "failed"; },
            [&] { gtk_menu_item_activate(menu_item(shell.tray_menu(), "Mở Tessavon")); })
        .then(
            "the window to come back", [&] { return window_visible(shell); },
            [&] { gtk_menu_item_activate(menu_item(shell.tray_menu(), "Thoát hẳn Tessavon")); });
  };
  auto app = make_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->run(), 0);
  ASSERT_TRUE(driver);
  EXPECT_TRUE(driver->finished());
  // The tray's quit item sets quit_requested, and run then returns 0.
  EXPECT_TRUE(app->shell().quit_requested());
}

TEST_F(AppShellTest, ClosingEndsTheApplicationWhileMinimiseToTrayIsOff) {
  AppSettings settings = default_settings();
  settings.minimizeToTray = false;
  store_settings(settings);
  script = [&](ShellDriver& d, AppShell& app) {
    d.then(
        "the window", [&] { return window_visible(app.shell()) && app.shell().tray_menu(); },
        [&] { gtk_window_close(app.shell().main_window()); });
  };
  auto app = make_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->run(), 0);
  ASSERT_TRUE(driver);
  EXPECT_TRUE(driver->finished());
  // A null main window after run shows the close destroyed the window rather than hiding it.
  EXPECT_EQ(app->shell().main_window(), nullptr);
}

TEST_F(AppShellTest, ClosingWhileTheSettingsAreBeingWrittenHides) {
  AppSettings settings = default_settings();
  settings.minimizeToTray = false;
  store_settings(settings);
  // Declared outside the script so the lock and the thread outlive the steps and can be released
  // after run.
  std::optional<DbGuard> db_lock;
  std::thread writer;
  script = [&](ShellDriver& d, AppShell& app) {
    auto engine = app.state()->engine;
    d.then(
         "the window", [&] { return window_visible(app.shell()) && app.shell().tray_menu(); },
         [&, engine] {
           // The update waits for the database, holding the settings back.
           auto guard = lock_db(engine->db());
           ASSERT_TRUE(guard);
           db_lock.emplace(std::move(*guard));
           // The update runs on its own thread, because it blocks on the lock held here and the
           // GTK loop must keep turning.
           writer = std::thread([engine, settings] { (void)engine->update_settings(settings); });
         })
        .then(
            "the update to be under way", [engine] { return !engine->settings_if_idle(); },
            [&] { gtk_window_close(app.shell().main_window()); })
        .then(
            "the window to hide although minimise-to-tray is off",
            [&] { return !window_visible(app.shell()); },
            [&, engine] {
              EXPECT_NE(app.shell().main_window(), nullptr);
              // Releasing the lock lets the update finish. After the join the engine is idle
              // again, and its settings show minimizeToTray off.
              db_lock.reset();
              writer.join();
              auto live = engine->settings_if_idle();
              ASSERT_TRUE(live.has_value());
              EXPECT_FALSE(live->minimizeToTray);
              // Shown again, so that a second close can run while the settings are readable and
              // end the application.
              app.shell().show_main_window();
            })
        .then(
            "the window to come back", [&] { return window_visible(app.shell()); },
            [&] { gtk_window_close(app.shell().main_window()); });
  };
  auto app = make_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->run(), 0);
  // Releases the lock and joins the writer even if a step failed early, since destroying a
  // joinable std::thread calls std::terminate.
  db_lock.reset();
  if (writer.joinable()) writer.join();
  ASSERT_TRUE(driver);
  EXPECT_TRUE(driver->finished());
  EXPECT_EQ(app->shell().main_window(), nullptr) << "the second close ended the application";
}

TEST_F(AppShellTest, AFailedStartUpEndsRunWithItsText) {
  std::filesystem::create_directories(data_dir);
  { std::ofstream(data_dir / "thumbs") << "x"; }
  // Start-up is expected to fail before on_ready fires, so any call to the script is a failure.
  script = [](ShellDriver&, AppShell&) { ADD_FAILURE() << "start-up must not succeed"; };
  auto app = make_app();
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStderr();
  const int code = app->run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("File exists (os error 17)"), std::string::npos) << err;
  // A null state and no tray menu show that a failed start-up sets up neither the engine state nor
  // the tray.
  EXPECT_EQ(app->state(), nullptr);
  EXPECT_EQ(app->shell().tray_menu(), nullptr);
}

}  // namespace
}  // namespace tessavon
