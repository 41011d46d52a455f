// Every screen of the real window, signed in against the test server with
// content on its Drive, in the light and the dark theme, at the window's
// default size, at its smallest (960 x 620) and wide (1600 x 900): each is written as a PNG for a
// person to look at (build/ui-screenshots/window/), and checked to show a drawn page that follows
// the theme.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/token_store.hpp"
#include "lib/app/app_config.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/gtk/app_shell.hpp"
#include "platform/memory_credential_store.hpp"
#include "shell_driver.hpp"
#include "store/db.hpp"
#include "store/sync_pair_rows.hpp"
#include "store/transfer_rows.hpp"
#include "support/files_routes.hpp"
#include "support/media_routes.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "support/upload_routes.hpp"

#ifndef TESSAVON_SCREENSHOT_DIR
#define TESSAVON_SCREENSHOT_DIR "ui-screenshots/window"
#endif

namespace tessavon {
namespace {

using testing::page_loaded;
using testing::ShellDriver;
using testing::TempDir;
using testing::window_visible;

constexpr const char* kAccount = "screens@tessavon.test";
constexpr const char* kAccess = "screens-access";
constexpr const char* kRefresh = "screens-refresh";

// What a snapshot shows, reduced to what the checks need.
struct Shot {
  std::string png;    // the file it was written to
  int width = 0;      // in pixels
  double mean = 0;    // mean luma, 0..255
  double spread = 0;  // standard deviation of the luma
};

// A snapshot on its way: `done` once the web process answered.
struct Snapshot {
  bool done = false;
  std::optional<Shot> shot;
};

// The visible part of the page as the web process renders it now (layout and
// paint brought up to date first), written as a PNG. Under Xvfb the window
// has no decorations, so this is what a person sees in it. The pixels of
// the X window itself lag behind the page and are not used.
std::shared_ptr<Snapshot> take_snapshot(WebKitWebView* view, const std::filesystem::path& png) {
  struct Request {
    std::shared_ptr<Snapshot> out;
    std::string png;
  };
  auto out = std::make_shared<Snapshot>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        request->out->done = true;
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          ADD_FAILURE() << "no snapshot: " << (error ? error->message : "");
          if (error) g_error_free(error);
          return;
        }
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(
            surface, cairo_surface_destroy);
        cairo_surface_flush(surface);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        double sum = 0, sum_sq = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            // ARGB32 in the machine's (little-endian) order: B, G, R, A.
            const unsigned char* p = pixels + y * stride + x * 4;
            const double luma = 0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0];
            sum += luma;
            sum_sq += luma * luma;
          }
        }
        const double n = std::max(1.0, static_cast<double>(w) * h);
        Shot shot;
        shot.png = request->png;
        shot.width = w;
        shot.mean = sum / n;
        shot.spread = std::sqrt(std::max(0.0, sum_sq / n - shot.mean * shot.mean));
        if (cairo_surface_write_to_png(surface, shot.png.c_str()) != CAIRO_STATUS_SUCCESS)
          ADD_FAILURE() << "cannot write " << shot.png;
        request->out->shot = std::move(shot);
      },
      new Request{out, png.string()});
  return out;
}

// Clicks the button of `selector` whose text is `text`; answers "clicked" or
// "missing" into window.clicked.
std::string click_script(const std::string& selector, const std::string& text) {
  return "window.clicked = (() => { const b = [...document.querySelectorAll(" +
         nlohmann::json(selector).dump() +
         ")].find((e) => e.textContent.trim() === " + nlohmann::json(text).dump() +
         "); if (!b) return 'missing'; b.click(); return 'clicked'; })();";
}

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir = dir / "data";
    oauth.accept_access_token(kAccess);
    oauth.accept_refresh_token(kRefresh);
    testing::install_files_routes(server);
    server.with_drive([](testing::DriveState& d) {
      d.account.email_address = kAccount;
      d.account.display_name = "Người dùng thử";
      d.account.photo_link = std::nullopt;
      const auto photos = d.add_folder("Ảnh gia đình");
      const auto work = d.add_folder("Công việc");
      d.add_folder("Báo cáo 2026", work);
      d.add_file("Kế hoạch quý 1.txt", work, "Mục tiêu.\n", "text/plain");
      d.add_file("biển.jpg", photos, std::string(48 * 1024, '\x7f'), "image/jpeg");
      d.add_file("README.md", "root", "# Thư mục\n", "text/markdown");
      d.add_file("video-demo.mp4", "root", std::string(3 * 1024 * 1024, '\x01'), "video/mp4");
    });
    sign_in();
    // The local pane starts in the home folder: a small one of the test's own.
    const auto home = dir / "home";
    std::filesystem::create_directories(home / "Dự án");
    std::filesystem::create_directories(home / "Tài liệu");
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::size_t>>{
             {"Báo cáo tháng 11.pdf", 48 * 1024},
             {"ghi-chú.txt", 512},
             {"bảng-tính.xlsx", 20 * 1024},
             {"video-hội-nghị.mp4", 2 * 1024 * 1024}}) {
      std::ofstream(home / name, std::ios::binary) << std::string(bytes, 'x');
    }
    const char* old_home = std::getenv("HOME");
    saved_home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
    ::setenv("HOME", home.c_str(), 1);
    shots_dir = std::filesystem::path(TESSAVON_SCREENSHOT_DIR);
    std::filesystem::create_directories(shots_dir);
  }

  void TearDown() override {
    if (saved_home) {
      ::setenv("HOME", saved_home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  void sign_in() {
    auto db = open_db(data_dir);
    ASSERT_TRUE(db);
    // A client typed in by the user, as a build without a built-in one needs.
    oauth.set_client("screens-client.apps.googleusercontent.com", "screens-secret");
    ASSERT_TRUE(store_oauth_config(
        *db, OAuthConfig{"screens-client.apps.googleusercontent.com", "screens-secret"}));
    TokenStoreOptions options;
    options.credentials = credentials;
    auto store = open_token_store(data_dir, *db, nullptr, options);
    const std::optional<std::string> account = kAccount;
    StoredTokens tokens{kAccess, kRefresh, std::int64_t{4'000'000'000}, "Bearer"};
    ASSERT_TRUE(write_stored_tokens(*credentials, entry_user_name(account),
                                    entry_fallback_path(store, account), tokens));
    auto registry = load_accounts_registry(*db);
    registry.active_email = account;
    registry.accounts = {AccountSummary{kAccount, "Người dùng thử", std::nullopt}};
    ASSERT_TRUE(save_accounts_registry(*db, registry));
    // A queue with something in it: finished, stopped and failed tasks in
    // both directions (nothing runs: the sources are not there).
    struct Row {
      const char* name;
      TransferDirection direction;
      TransferStatus status;
      std::uint64_t total, done;
      const char* error;
    };
    const Row rows[] = {
        {"Báo cáo tháng 11.pdf", TransferDirection::Upload, TransferStatus::Completed, 8 << 20,
         8 << 20, nullptr},
        {"Ảnh chuyến đi.zip", TransferDirection::Download, TransferStatus::Paused, 640 << 20,
         250 << 20, nullptr},
        {"Bản ghi cuộc họp.mp4", TransferDirection::Upload, TransferStatus::Failed, 96 << 20,
         12 << 20, "Lỗi mạng HTTP: kết nối bị ngắt"},
        {"Kế hoạch quý 1.txt", TransferDirection::Download, TransferStatus::Completed, 4096, 4096,
         nullptr},
    };
    std::int64_t at = 1'765'000'000'000;
    for (const auto& r : rows) {
      TransferTask t;
      t.id = std::string("screens-") + std::to_string(at);
      t.direction = r.direction;
      t.status = r.status;
      t.fileName = r.name;
      t.localPath = (dir / r.name).string();
      t.driveParentId = "root";
      t.totalBytes = r.total;
      t.transferredBytes = r.done;
      t.protocol = "H2";
      if (r.error) t.errorMessage = r.error;
      t.createdAt = t.updatedAt = at++;
      ASSERT_TRUE(upsert_transfer(*db, t));
    }
    // Two sync pairs: one run by hand whose last run met a conflict and an
    // edit on Drive (a watched one would run at the start and replace it),
    // one paused that never ran.
    const std::string run_json =
        R"({"pairId":"screens-pair-1","finishedAtMs":1765000000000,"fromChangeFeed":true,)"
        R"("queued":["Báo cáo tháng 11.pdf","Kế hoạch (xung đột 2026-12-15 10.42).docx"],)"
        R"("skippedCount":41,"refused":[{"path":"Ghi chú.gdoc","reason":"googleFile"}],)"
        R"("flagged":[{"path":"Kế hoạch.docx","reason":"conflict",)"
        R"("conflictCopy":"Kế hoạch (xung đột 2026-12-15 10.42).docx"},)"
        R"({"path":"Ngân sách.xlsx","reason":"changedOnDrive"}],)"
        R"("waiting":["video-hội-nghị.mp4"],"foldersNotEntered":[],"invalidNames":[]})";
    ASSERT_TRUE(insert_sync_pair(
        *db, SyncPairRow{"screens-pair-1", kAccount, (dir / "home" / "Tài liệu").string(), "root",
                         false, false, at, std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_TRUE(save_sync_run(*db, "screens-pair-1", "screens-token", at, run_json, {}));
    ASSERT_TRUE(insert_sync_pair(
        *db, SyncPairRow{"screens-pair-2", kAccount, (dir / "home" / "Dự án").string(), "root",
                         false, true, at + 1, std::nullopt, std::nullopt, std::nullopt}));
  }

  std::unique_ptr<AppShell> make_app(std::function<void(ShellDriver&, AppShell&)> script) {
    AppShellOptions options;
    options.setup.data_dir = data_dir;
    options.setup.drive_api_base = server.base_url() + "/drive/v3";
    options.setup.upload_base = server.base_url() + "/upload/drive/v3";
    options.setup.oauth_token_url = oauth.token_url();
    options.setup.credentials = credentials;
    options.setup.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    options.shell = ShellOptions{dir / "web-data", dir / "web-cache", nullptr};
    auto app = AppShell::create(app_config(), embedded_assets(), std::move(options));
    EXPECT_TRUE(app.has_value()) << (app ? "" : app.error());
    if (!app) return nullptr;
    (*app)->on_ready = [this, script = std::move(script)](AppShell& a) {
      driver = std::make_unique<ShellDriver>(a.shell(), std::chrono::seconds(240));
      script(*driver, a);
      driver->start();
    };
    return std::move(*app);
  }

  TempDir dir;
  std::filesystem::path data_dir;
  std::filesystem::path shots_dir;
  testing::TestServer server;
  testing::OAuthEndpoint oauth{server};
  testing::UploadRoutes uploads{server};
  testing::MediaRoutes media{server};
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  std::unique_ptr<ShellDriver> driver;
  std::optional<std::string> saved_home;
};

// True once every list on screen that counts items ("N mục" in a pane,
// "Hiển thị N / M tác vụ" above the queue) shows rows or cards, the queue's
// rows laid out one below the other (each is measured once it is shown).
constexpr const char* kListsDrawnJs =
    "String([...document.querySelectorAll('.filter-meta')]"
    ".filter((m) => m.offsetParent !== null && /^[1-9]\\d* mục$/.test(m.textContent.trim()))"
    ".every((m) => { const pane = m.closest('.pane-panel, .drive-pane');"
    " return !pane || pane.querySelector('tbody tr:not(.virtual-spacer), .drive-card') !== null; "
    "}) && [...document.querySelectorAll('.filter-shown')]"
    ".filter((m) => m.offsetParent !== null && /Hiển thị [1-9]/.test(m.textContent))"
    ".every(() => { const rows = [...document.querySelectorAll('.transfer-row')]"
    ".filter((r) => r.offsetParent !== null).map((r) => r.getBoundingClientRect())"
    ".sort((a, b) => a.top - b.top);"
    " return rows.length > 0 && rows.every((r, i) => i === 0 || r.top >= rows[i - 1].bottom - 1); "
    "}))";

// Started with a screen's click: for each of the three frames after it, what
// the queue draws if it is on screen and counts tasks: "" when its rows are
// all there, one below the other (everything inside a row above the next
// row's top), otherwise what is wrong. Read back from window.queueFrames.
constexpr const char* kWatchQueueJs =
    "window.queueFrames = []; (function look(left) { requestAnimationFrame(() => {"
    " const shown = [...document.querySelectorAll('.filter-shown')]"
    ".find((m) => m.offsetParent !== null && /Hiển thị [1-9]/.test(m.textContent));"
    " let problem = '';"
    " if (shown) { const want = Number(shown.textContent.match(/Hiển thị (\\d+)/)[1]);"
    " const rows = [...document.querySelectorAll('.transfer-row')].filter((r) => r.offsetParent "
    "!== null)"
    ".map((r) => { let bottom = r.getBoundingClientRect().bottom;"
    " for (const e of r.querySelectorAll('*')) { const b = e.getBoundingClientRect();"
    " if (b.width > 0 && b.height > 0) bottom = Math.max(bottom, b.bottom); }"
    " return { top: r.getBoundingClientRect().top, bottom }; }).sort((a, b) => a.top - b.top);"
    " if (rows.length !== want) problem = rows.length + ' of ' + want + ' rows';"
    " else if (rows.some((r, i) => i > 0 && r.top < rows[i - 1].bottom - 0.5))"
    " problem = 'rows drawn over each other'; }"
    " window.queueFrames.push(problem); if (left > 1) look(left - 1); }); })(3);";

// The screen whose local pane holds the sync pairs.
constexpr const char* kPairsScreen = "Tải lên";

TEST_F(ScreensTest, EveryScreenInBothThemesAtThreeSizes) {
  struct Capture {
    std::string screen, theme;
    int width = 0;
    Shot shot;
    std::string first_frames;  // what the queue drew in the frames after the click
  };
  std::vector<Capture> captures;
  // The sync pairs' dialog over the upload screen, per theme and size.
  std::vector<Capture> dialogs;
  std::vector<std::string> screens;  // the sidebar's labels, read from the page
  std::string seen_account;          // what the account card showed last
  const std::vector<std::string> themes = {"light", "dark"};
  // The window's default size, its minimum (the window refuses less) and a wide one.
  struct Size {
    int width, height;
  };
  const std::vector<Size> sizes = {{1220, 790}, {960, 620}, {1600, 900}};

  auto script = [&](ShellDriver& d, AppShell& app) {
    Shell& shell = app.shell();
    const std::string labels_js =
        "JSON.stringify([...document.querySelectorAll('.nav-item .nav-label')]"
        ".map((e) => e.textContent.trim()))";
    // Xvfb starts with the pointer in the middle of the screen, over the
    // window: it would hover whatever row lies there in every picture. It is
    // moved past the window's corner (the screen is 1700x1000, the window at
    // most 1600x900 at the origin) before anything is drawn for the pictures.
    d.then(
         "the window and the page", [&] { return window_visible(shell) && page_loaded(d); },
         [] {
           GdkDisplay* display = gdk_display_get_default();
           GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
           gdk_device_warp(pointer, gdk_display_get_default_screen(display), 1699, 999);
         })
        .then("nothing under the pointer",
              [&d] { return d.eval("String(document.querySelectorAll(':hover').length)") == "0"; })
        .then("the signed-in account in the sidebar",
              [&] {
                seen_account =
                    d.eval("(document.querySelector('.account-email') || {}).textContent");
                return seen_account == kAccount;
              })
        .then("the screens in the sidebar", [&, labels_js] {
          const std::string labels = d.eval(labels_js);
          if (labels.empty()) return false;
          for (const auto& l : nlohmann::json::parse(labels))
            screens.push_back(l.get<std::string>());
          return true;
        });
    // One step list per theme, width and screen, built once the labels are
    // known: each step acts, then waits until the page shows the result.
    d.then(
        "the screens", [&] { return !screens.empty(); },
        [&, &shell = shell] {
          auto pending = std::make_shared<std::shared_ptr<Snapshot>>();
          auto first_frames = std::make_shared<std::string>();
          for (const auto& theme : themes) {
            // The quick button names the theme it switches to; the test
            // session's system theme is light, so "light" is the start.
            const std::string quick = theme == "dark" ? "Nền tối" : "Nền sáng";
            d.then(
                 "the " + theme + " theme", [] { return true; },
                 [&d, quick] { d.run_js(click_script(".topbar button", quick)); })
                .then("the page in the " + theme + " theme", [&d, theme] {
                  const std::string scheme =
                      d.eval("document.querySelector('meta[name=color-scheme]').content");
                  return scheme == theme || (theme == "light" && scheme == "light dark");
                });
            for (const Size size : sizes) {
              const int width = size.width;
              d.then(
                   "size " + std::to_string(width), [] { return true; },
                   [&shell, size] {
                     gtk_window_resize(shell.main_window(), size.width, size.height);
                   })
                  .then("the window at " + std::to_string(width), [&shell, size] {
                    int w = 0, h = 0;
                    gtk_window_get_size(shell.main_window(), &w, &h);
                    return w == size.width && h == size.height;
                  });
              for (const auto& screen : screens) {
                const std::string name = screen + "-" + theme + "-" + std::to_string(width);
                d.then(
                     "open " + name, [] { return true; },
                     [&d, screen] { d.run_js(click_script(".nav-item", screen) + kWatchQueueJs); })
                    .then("the first frames of " + name,
                          [&d, name, first_frames] {
                            *first_frames = d.eval("/* " + name +
                                                   " */ window.queueFrames.length === 3 ? "
                                                   "JSON.stringify(window.queueFrames) : ''");
                            return !first_frames->empty();
                          })
                    .then("the screen " + name,
                          [&d, screen] {
                            return d.eval(
                                       "(document.querySelector('.nav-item[aria-current=page] "
                                       ".nav-label')"
                                       " || {}).textContent") == screen;
                          })
                    // The lists draw their rows a frame after they are
                    // shown and measured: a pane that counts items shows
                    // some before the picture is taken.
                    .then("the lists of " + name + " drawn",
                          [&d, name] {
                            // Named per screen: a probe answers with its last
                            // value first, which must not be another screen's.
                            return d.eval("/* " + name + " */ " + kListsDrawnJs) == "true";
                          })
                    .then(
                        "a snapshot of " + name, [] { return true; },
                        [&shell, pending, file = name, dir = shots_dir]() mutable {
                          std::replace(file.begin(), file.end(), ' ', '_');
                          *pending = take_snapshot(shell.web_view(), dir / (file + ".png"));
                        })
                    .then("the snapshot of " + name,
                          [&captures, pending, screen, theme, width, first_frames] {
                            if (!*pending || !(*pending)->done) return false;
                            if ((*pending)->shot)
                              captures.push_back({screen, theme, width,
                                                  std::move(*(*pending)->shot), *first_frames});
                            pending->reset();
                            return true;
                          });
                if (screen != kPairsScreen) continue;
                const std::string pairs = "sync-pairs-" + theme + "-" + std::to_string(width);
                d.then(
                     "open " + pairs, [] { return true; },
                     [&d] { d.run_js(click_script(".pane-header-actions button", "Cặp đồng bộ")); })
                    .then("the pairs of " + pairs,
                          [&d, pairs] {
                            return d.eval("/* " + pairs +
                                          " */ String(document.querySelectorAll("
                                          "'dialog.sync-pairs-dialog[open] .sync-pair').length)") ==
                                   "2";
                          })
                    .then(
                        "a snapshot of " + pairs, [] { return true; },
                        [&shell, pending, pairs, dir = shots_dir] {
                          *pending = take_snapshot(shell.web_view(), dir / (pairs + ".png"));
                        })
                    .then("the snapshot of " + pairs,
                          [&dialogs, pending, theme, width] {
                            if (!*pending || !(*pending)->done) return false;
                            if ((*pending)->shot)
                              dialogs.push_back(
                                  {kPairsScreen, theme, width, std::move(*(*pending)->shot), {}});
                            pending->reset();
                            return true;
                          })
                    .then(
                        "close " + pairs, [] { return true; },
                        [&d] {
                          d.run_js("document.querySelector('dialog.sync-pairs-dialog').close()");
                        })
                    .then("closed " + pairs, [&d, pairs] {
                      return d.eval("/* " + pairs +
                                    " */ String(document.querySelector('dialog.sync-pairs-dialog')"
                                    " === null)") == "true";
                    });
              }
            }
          }
          d.then(
              "done", [] { return true; }, [&shell] { shell.request_exit(0); });
        });
  };
  auto app = make_app(script);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->run(), 0);
  ASSERT_TRUE(driver);
  EXPECT_TRUE(driver->finished());
  ASSERT_GE(screens.size(), 3u) << "the sidebar lists the screens; the page showed: "
                                << seen_account;
  ASSERT_EQ(captures.size(), screens.size() * themes.size() * sizes.size());
  ASSERT_EQ(dialogs.size(), themes.size() * sizes.size());
  for (const auto& c : dialogs) {
    SCOPED_TRACE(c.shot.png);
    EXPECT_EQ(c.shot.width, c.width);
    EXPECT_GT(c.shot.spread, 8.0);
  }
  for (const auto& c : captures) {
    SCOPED_TRACE(c.shot.png);
    // The page is drawn at the window's width, and it is not blank: a
    // single-colour page has no spread.
    EXPECT_EQ(c.shot.width, c.width);
    // Coming back to the queue after other screens and a resize, its rows
    // are in place from the first frame: none missing, none over another.
    EXPECT_EQ(c.first_frames, R"(["","",""])");
    EXPECT_GT(c.shot.spread, 8.0);
    if (c.theme == "light") {
      const auto dark = std::find_if(captures.begin(), captures.end(), [&](const Capture& o) {
        return o.screen == c.screen && o.width == c.width && o.theme == "dark";
      });
      ASSERT_NE(dark, captures.end());
      // The same screen in the dark theme is clearly darker.
      EXPECT_GT(c.shot.mean, dark->shot.mean + 40.0) << dark->shot.png;
    }
  }
}

}  // namespace
}  // namespace tessavon
