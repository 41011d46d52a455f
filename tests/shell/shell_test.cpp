/*
 * Exercises the GTK shell end to end by building a Shell over either the embedded assets or a
 * small two-asset test page, then scripting its running main loop through a ShellDriver. Every
 * test follows one pattern: the driver is created after the shell but started from the on_started
 * hook, so polling begins only once start-up work has run, and the last step calls request_exit so
 * run() returns a known code. The fixture's dispatcher carries any commands a test registers
 * before Shell::create receives it. The checks cover window size and title, fonts, the start-up
 * cover, the content security policy, the invoke bridge and events, navigation limits, the tray,
 * and close and quit behaviour.
 */
#include "lib/gtk/shell.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "lib/app/app_config.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/gtk/app_icon.hpp"
#include "lib/gtk/desktop_font.hpp"
#include "shell_driver.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::menu_item;
using testing::page_loaded;
using testing::ShellDriver;
using testing::TempDir;
using testing::window_visible;

// A page whose first script records policy violations; of the two inline
// scripts only the first is listed in the policy.
struct TestPage {
  // Only this script's hash goes into the index asset (page_hash), so the browser runs it and sets
  // window.hashedRan; kUnhashed has the same shape but no hash, so it is expected to be blocked
  // and to raise a violation.
  static constexpr std::string_view kHashed = "window.hashedRan = true;";
  static constexpr std::string_view kUnhashed = "window.unhashedRan = true;";

  // The external probe.js is placed before both inline scripts so its violation listener is
  // installed before the blocked script is met.
  TestPage() {
    html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>test page</title>"
        "<script src=\"/probe.js\"></script><script>" +
        std::string(kHashed) + "</script><script>" + std::string(kUnhashed) +
        "</script></head><body>page</body></html>";
    // The hash covers exactly the text placed between the script tags, so the string concatenated
    // into html and the string hashed must be the same kHashed.
    page_hash = csp_script_hash(kHashed);
    // Assets are served from their compressed form; the uncompressed sizes are passed separately
    // in the entries below, which is why html and probe are kept next to their stored copies.
    stored_html = brotli_compress(html, true);
    stored_probe = brotli_compress(probe, true);
    // Entry fields as used here: path, MIME type, stored bytes, uncompressed size and the script
    // hash; probe.js has none, being loaded by src rather than inline.
    assets[0] = {"/index.html", "text/html", stored_html, html.size(), page_hash};
    assets[1] = {"/probe.js", "text/javascript", stored_probe, probe.size(), ""};
  }

  std::string html;
  std::string page_hash;
  std::string stored_html, stored_probe;
  // Pushes each violation's originalPolicy, so the test can compare the policy text the browser
  // actually enforced with the one it expects.
  std::string probe =
      "window.violations = [];"
      "document.addEventListener('securitypolicyviolation',"
      "  (e) => window.violations.push(e.originalPolicy));";
  Asset assets[2];
  // Declared after assets, so the array already exists when table is initialised from it; the
  // entries themselves are filled in later, in the constructor body.
  AssetTable table{assets, {}};
};

class ShellTest : public ::testing::Test {
 protected:
  // Gives each shell data and cache folders under the test's own TempDir, so every test starts
  // with empty storage; a failed creation is recorded as a non-fatal failure with its error text
  // and returns null, which callers stop on with ASSERT_TRUE(shell).
  std::unique_ptr<Shell> make_shell(const AssetTable& table, ShellCallbacks callbacks) {
    ShellOptions options{dir / "data", dir / "cache", nullptr};
    auto shell = Shell::create(app_config(), table, dispatcher, std::move(callbacks), options);
    // error() is only read when creation failed; on success the streamed text is empty.
    EXPECT_TRUE(shell.has_value()) << (shell ? "" : shell.error());
    return shell ? std::move(*shell) : nullptr;
  }

  TempDir dir;
  // A fixture member so a test can add commands before make_shell hands it to Shell::create; the
  // shell is a local of the test body and is destroyed before the fixture's members.
  Dispatcher dispatcher;
  TestPage page;
};

TEST_F(ShellTest, MainWindowOpensWithTitleSizeAndTheProductPage) {
  ShellCallbacks callbacks;
  // Declared before the hook that uses it but created only once the shell exists, since
  // ShellDriver needs a Shell; the hook runs inside shell->run(), by which time driver is set.
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  auto shell = make_shell(embedded_assets(), std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  const std::string title(app_config().main_window.title);
  // Shared between steps: the second step's ready check writes the current size into these and its
  // action checks what was left there.
  int width = 0, height = 0;
  driver
      ->then(
          "the window to be shown", [&] { return window_visible(*shell); },
          [&] {
            EXPECT_STREQ(gtk_window_get_title(shell->main_window()), title.c_str());
            gtk_window_get_size(shell->main_window(), &width, &height);
            // 1220 by 790 is the size expected at start; the next step waits for the width to
            // leave 1220 as a sign the resize has been handled.
            EXPECT_EQ(width, 1220);
            EXPECT_EQ(height, 790);
            // Smaller than the minimum is refused.
            gtk_window_resize(shell->main_window(), 500, 400);
          })
      .then(
          "the size to settle at the minimum",
          [&] {
            gtk_window_get_size(shell->main_window(), &width, &height);
            // Resizing is asynchronous, so the size is polled; the 500 by 400 request is below the
            // minimum and is expected to settle at 960 by 620.
            return width != 1220;
          },
          [&] {
            EXPECT_EQ(width, 960);
            EXPECT_EQ(height, 620);
          })
      .then(
          "the page title to match the window title", [&] { return page_loaded(*driver); },
          [&] {
            // page_loaded holds only for the custom-scheme page, not the blank page shown before
            // it, so URI and title are those of index.html by now.
            EXPECT_STREQ(webkit_web_view_get_uri(shell->web_view()),
                         "tessavon://localhost/index.html");
            EXPECT_STREQ(webkit_web_view_get_title(shell->web_view()), title.c_str());
          })
      .then(
          "the message handler to be present, and no script object of the shell",
          [&] {
            // The first eval of an expression only starts the evaluation and returns the empty
            // string, so steps like this one need at least two polls before they hold.
            return driver->eval("typeof window.webkit.messageHandlers.ipc.postMessage") ==
                   "function";
          },
          [] {})
      .then(
          "no script object of the shell",
          [&] { return driver->eval("typeof window.__TESSAVON__") == "undefined"; }, [] {})
      .then(
          "the page to name the face the window gave WebKit as sans-serif",
          [&] {
            // The root's computed family reads back the generic name, so the page relies on
            // whatever face the shell assigns to sans-serif, which the next test checks.
            return driver->eval("getComputedStyle(document.documentElement).fontFamily") ==
                   "sans-serif";
          },
          [&] { shell->request_exit(0); });
  // run returns the code passed to request_exit, or 99 if the script timed out; finished() tells
  // whether every step ran.
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
}

TEST_F(ShellTest, TheViewsSansSerifIsTheDesktopsInterfaceFaceAndFollowsIt) {
  auto shell = make_shell(page.table, {});
  ASSERT_TRUE(shell);
  GtkSettings* gtk = gtk_settings_get_default();
  gchar* kept = nullptr;
  // Keeps the current process-wide gtk-font-name to restore at the end; g_object_get hands back a
  // copy, freed with g_free below.
  g_object_get(gtk, "gtk-font-name", &kept, nullptr);
  WebKitSettings* web = webkit_web_view_get_settings(shell->web_view());
  const std::string family = desktop_font_family();
  ASSERT_FALSE(family.empty());
  // No main loop runs in this test: the web view's sans-serif family already equals the family
  // read from the desktop setting.
  EXPECT_EQ(webkit_settings_get_sans_serif_font_family(web), family);

  // The change reaches the WebKit setting at once, with only the family kept: for a value ending
  // in a style word and a size, both are dropped.
  g_object_set(gtk, "gtk-font-name", "DejaVu Serif Bold 12", nullptr);
  EXPECT_STREQ(webkit_settings_get_sans_serif_font_family(web), "DejaVu Serif");
  // For a comma-separated list only the first family is taken; the later name and the size are
  // ignored.
  g_object_set(gtk, "gtk-font-name", "DejaVu Sans Mono,Sans 11", nullptr);
  EXPECT_STREQ(webkit_settings_get_sans_serif_font_family(web), "DejaVu Sans Mono");
  // Restoring the saved name shows the setting follows changes back too, and leaves GTK's global
  // settings as they were for later tests.
  g_object_set(gtk, "gtk-font-name", kept, nullptr);
  EXPECT_EQ(webkit_settings_get_sans_serif_font_family(web), family);
  g_free(kept);
}

// The widget GTK paints over the window until the page has loaded, if any.
GtkWidget* startup_cover(Shell& shell) {
  // The cover is looked for as a child named startup-cover of an overlay that is the window's own
  // child; any other child means there is no cover.
  GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(shell.main_window()));
  if (!GTK_IS_OVERLAY(overlay)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  GtkWidget* found = nullptr;
  for (GList* c = children; c; c = c->next) {
    if (std::string_view(gtk_widget_get_name(GTK_WIDGET(c->data))) == "startup-cover")
      found = GTK_WIDGET(c->data);
  }
  // Only the list is freed; the widgets stay owned by the overlay, so found remains valid.
  g_list_free(children);
  return found;
}

TEST_F(ShellTest, TheFrameIsDrawnAtOnceAndUncoveredWhenThePageHasLoaded) {
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  bool covered_at_start = false, drawn_at_start = false;
  callbacks.on_started = [&](Shell& shell) -> std::expected<void, std::string> {
    // Start-up work runs here, before the main loop: the window already shows the cover.
    GtkWidget* cover = startup_cover(shell);
    // Both are read inside the hook, before the main loop has run, so mapped here means the window
    // and its cover are already on screen during start-up.
    covered_at_start = cover != nullptr && gtk_widget_get_mapped(cover);
    drawn_at_start = gtk_widget_get_mapped(GTK_WIDGET(shell.main_window()));
    driver->start();
    return {};
  };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  // The first step has no action; it only makes the cover check begin after the page has loaded.
  driver->then("the page to load", [&] { return page_loaded(*driver); })
      .then(
          "the cover to go", [&] { return startup_cover(*shell) == nullptr; },
          [&] { shell->request_exit(0); });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
  // These flags are set inside run(), in the hook, so they can only be checked after it returns.
  EXPECT_TRUE(covered_at_start);
  EXPECT_TRUE(drawn_at_start);
}

TEST_F(ShellTest, PageIsServedUnderThePolicyAndCallsCommands) {
  // with_args maps the page's fileId and newName keys onto the two parameters; a call missing
  // newName is rejected before the lambda runs, as answers[1] shows.
  dispatcher.add("rename_drive_file", with_args(args::text("fileId"), args::text("newName")),
                 [](std::string id, std::string name) -> Result<ordered_json> {
                   // ordered_json keeps insertion order, so the answer reads name before id,
                   // matching answers[0].
                   ordered_json o;
                   o["name"] = name;
                   o["id"] = id;
                   return o;
                 });
  // This command always fails, to show an application error reaching the page as a promise
  // rejection with its message text (answers[3]).
  dispatcher.add("list_drive_files",
                 []() -> Result<json> { return fail(AppError::drive_api(404, "File not found")); });
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  // Built from the same configured policy, table and index asset the shell serves, so it should
  // equal the header text the browser reports.
  const std::string expected_policy =
      content_security_policy_for(app_config().content_security_policy, page.table, page.assets[0]);
  // Declared outside the steps so it can be joined after run returns; the thread captures shell by
  // reference.
  std::thread emitter;

  driver
      ->then(
          "the page to load", [&] { return page_loaded(*driver); },
          [&] {
            EXPECT_STREQ(webkit_web_view_get_uri(shell->web_view()),
                         "tessavon://localhost/index.html");
          })
      .then(
          "the policy to run only the listed inline script",
          [&] {
            // The expected [true,false,true] means the hashed script ran, the unhashed one did
            // not, and at least one violation was recorded.
            return driver->eval(
                       "JSON.stringify([!!window.hashedRan, !!window.unhashedRan, "
                       "window.violations.length > 0])") == "[true,false,true]";
          },
          [] {})
      .then(
          "the policy text of the violation",
          [&] { return !driver->eval("window.violations[0]").empty(); },
          [&] {
            // The policy the page was served under, as the browser read it
            // from the response header.
            EXPECT_EQ(driver->eval("window.violations[0]"), expected_policy);
            // The bridge is injected with run_js rather than served with the page; the four calls
            // start together, Promise.all keeps their order, and show turns each value or
            // rejection into an ok: or err: string so both kinds compare as text.
            driver->run_js(
                std::string(testing::kPageBridge) +
                "const t = window.t, show = t.show;"
                "Promise.all([show(t.invoke('rename_drive_file', {fileId: 'f1', newName: 'Ảnh'})),"
                "  show(t.invoke('rename_drive_file', {fileId: 'f1'})),"
                "  show(t.invoke('Rename_drive_file', {})),"
                "  show(t.invoke('list_drive_files'))])"
                ".then((r) => { window.answers = JSON.stringify(r); });");
          })
      .then(
          "the commands' answers to reach the page",
          [&] { return !driver->eval("window.answers || ''").empty(); },
          [&] {
            // Same expression as the ready check, so this returns the cached answer that made the
            // step ready, while starting one more evaluation in the background.
            auto answers = json::parse(driver->eval("window.answers || ''"));
            ASSERT_EQ(answers.size(), 4u);
            // Shows arguments reach the command unchanged, non-ASCII text included, in
            // ordered_json's key order; answers[2] shows command names are matched
            // case-sensitively.
            EXPECT_EQ(answers[0], R"(ok:{"name":"Ảnh","id":"f1"})");
            EXPECT_EQ(answers[1],
                      "err:\"invalid args `newName` for command `rename_drive_file`: command "
                      "rename_drive_file missing required key newName\"");
            EXPECT_EQ(answers[2], "err:\"Command Rename_drive_file not found\"");
            EXPECT_EQ(answers[3], "err:\"Lỗi Google Drive API (404): File not found\"");
            // window.listening is set only after plugin:event|listen has answered and the handler
            // is stored, and the next step waits for it before anything is emitted.
            driver->run_js(
                "window.events = [];"
                "window.t.listen('transfer:update', (e) => "
                "  window.events.push(JSON.stringify(e))).then(() => { window.listening = true; "
                "});");
          })
      .then(
          "the page to listen",
          [&] { return driver->eval("String(!!window.listening)") == "true"; },
          [&] {
            // Events come from engine threads.
            emitter = std::thread([&] {
              // Key order z then a must survive, and a string holding a closing script tag and
              // non-ASCII text must arrive as plain data in the payload.
              ordered_json payload;
              payload["z"] = 1;
              payload["a"] = "é</script>";
              // Nobody listens to the statistics: they stay out of the page.
              emit_json(*shell, "transfer:stats", ordered_json::object());
              emit_json(*shell, "transfer:update", payload);
            });
          })
      .then(
          "the event to reach the listener",
          [&] { return driver->eval("window.events.join('|')") != ""; },
          [&] {
            // The bridge hands the handler {event, payload}, which the page serialised with
            // JSON.stringify, so the expected text repeats the payload in its emitted key order.
            EXPECT_EQ(driver->eval("window.events.join('|')"),
                      R"({"event":"transfer:update","payload":{"z":1,"a":"é</script>"}})");
            shell->request_exit(0);
          });
  EXPECT_EQ(shell->run(), 0);
  // Joined only after the loop has ended; the thread uses the shell, which must outlive it.
  if (emitter.joinable()) emitter.join();
  EXPECT_TRUE(driver->finished());
}

TEST_F(ShellTest, PageCannotLeaveItsOriginAndNewWindowsOpenOutside) {
  std::vector<std::string> opened;
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  // Only records the URLs it is given, so nothing is actually opened during the test.
  callbacks.open_external = [&](const std::string& url) { opened.push_back(url); };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  // Scripts may not open windows by themselves; allow it here to reach the
  // shell's own routing of new windows.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(shell->web_view()), TRUE);
  driver
      ->then(
          "the page to load", [&] { return page_loaded(*driver); },
          [&] {
            // The navigation is scheduled first, so it has been decided
            // by the time the window requests of the timer arrive.
            driver->run_js(
                "location.href = 'tessavon://elsewhere/index.html';"
                "setTimeout(() => {"
                "  window.open('file:///etc/passwd', '_blank');"
                "  window.open('https://example.com/help', '_blank');"
                "}, 0);");
          })
      .then(
          "the new window request to be handed out", [&] { return !opened.empty(); },
          [&] { driver->run_js("window.after = 'still here';"); })
      .then(
          "the page to stay", [&] { return driver->eval("String(window.after)") == "still here"; },
          [&] {
            // The URI is unchanged although location.href was set, and window.after, set after the
            // attempt, still reads back; of the two window requests only the https one was handed
            // to open_external.
            EXPECT_STREQ(webkit_web_view_get_uri(shell->web_view()),
                         "tessavon://localhost/index.html");
            EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/help"});
            shell->request_exit(0);
          });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
}

TEST_F(ShellTest, CloseHidesToTrayWhenAskedAndQuitEndsWithZero) {
  std::atomic<int> hide_asked{0};
  std::atomic<bool> paused_off_main{false};
  std::atomic<bool> resumed{false};
  // Callbacks may run on other threads, hence the atomics; main_thread lets pause_all record
  // whether it ran somewhere else.
  const auto main_thread = std::this_thread::get_id();
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell& s) -> std::expected<void, std::string> {
    EXPECT_EQ(s.tray_menu(), nullptr) << "the tray is built after the start-up hook";
    driver->start();
    return {};
  };
  callbacks.hide_on_close = [&] {
    ++hide_asked;
    return true;
  };
  callbacks.pause_all = [&] { paused_off_main = std::this_thread::get_id() != main_thread; };
  callbacks.resume_all = [&] { resumed = true; };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  std::thread tooltip_setter;

  driver
      ->then(
          "the window and the tray", [&] { return window_visible(*shell) && shell->tray_menu(); },
          [&] {
            GtkMenu* menu = shell->tray_menu();
            GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
            std::vector<std::string> labels;
            for (GList* l = items; l; l = l->next)
              labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
            g_list_free(items);
            EXPECT_EQ(labels, (std::vector<std::string>{"Mở Tessavon", "Tạm dừng tất cả",
                                                        "Tiếp tục tất cả", "Thoát hẳn Tessavon"}));
            EXPECT_EQ(shell->tray_tooltip(), "Tessavon — Sẵn sàng");
            // The tooltip is set from a fresh thread while the window is being closed; a later
            // step polls until the new text reads back.
            tooltip_setter = std::thread([&] { shell->set_tray_tooltip("Tessavon — ↑ 1 MB/s"); });
            // Asks for a close as the user would; with hide_on_close answering true the window
            // should only be hidden and kept alive.
            gtk_window_close(shell->main_window());
          })
      .then(
          "the window to hide", [&] { return !window_visible(*shell); },
          [&] {
            EXPECT_EQ(hide_asked, 1);
            EXPECT_NE(shell->main_window(), nullptr) << "hidden, not destroyed";
            // Both items are activated in one action; their callbacks run on a worker, so a later
            // step polls for their effects instead of checking here.
            gtk_menu_item_activate(menu_item(shell->tray_menu(), "Tạm dừng tất cả"));
            gtk_menu_item_activate(menu_item(shell->tray_menu(), "Tiếp tục tất cả"));
          })
      .then("the tooltip set from another thread",
            [&] { return shell->tray_tooltip() == "Tessavon — ↑ 1 MB/s"; })
      .then(
          "the tray actions to run on a worker", [&] { return paused_off_main && resumed; },
          [&] { gtk_menu_item_activate(menu_item(shell->tray_menu(), "Mở Tessavon")); })
      .then(
          "the window to come back", [&] { return window_visible(*shell); },
          [&] { gtk_menu_item_activate(menu_item(shell->tray_menu(), "Thoát hẳn Tessavon")); });
  // Quitting from the tray ends run with 0 and sets quit_requested.
  EXPECT_EQ(shell->run(), 0);
  if (tooltip_setter.joinable()) tooltip_setter.join();
  EXPECT_TRUE(driver->finished());
  EXPECT_TRUE(shell->quit_requested());
}

// Run from the build folder, as scripts/run-app does: the desktop's icon
// theme has no Tessavon icon, so the window and the tray use the one compiled
// in. The tray's first item brings a hidden window back, and the speeds show
// as the indicator's label.
TEST_F(ShellTest, UninstalledTheWindowAndTheTrayUseTheCompiledInIcon) {
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  callbacks.hide_on_close = [] { return true; };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  std::filesystem::path icon_dir;
  driver
      ->then(
          "the window and the tray", [&] { return window_visible(*shell) && shell->tray_menu(); },
          [&] {
            // Asserted first because every later check assumes the icons come from the compiled-in
            // PNG and not from an installed theme.
            ASSERT_FALSE(icon_theme_has(app_config().icon_name)) << "the icon is installed here";
            GdkPixbuf* icon = gtk_window_get_icon(shell->main_window());
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
            EXPECT_EQ(gdk_pixbuf_get_height(icon), 256);
            // For the tray the compiled-in PNG is written to a folder used as an icon theme path;
            // the file is named after the configured icon name and must match the embedded bytes
            // in size.
            icon_dir = shell->tray_icon_theme_path();
            ASSERT_FALSE(icon_dir.empty());
            const auto file = icon_dir / (std::string(app_config().icon_name) + ".png");
            ASSERT_TRUE(std::filesystem::exists(file));
            EXPECT_EQ(std::filesystem::file_size(file), embedded_app_icon_png().size());
            // Only the owner's read, write and search bits may be set on that folder.
            EXPECT_EQ(std::filesystem::status(icon_dir).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_all);
            EXPECT_EQ(shell->tray_label(), "") << "nothing beside the icon while idle";
            // Tooltip and label are linked: with speeds in the tooltip the label becomes the text
            // after the dash, while the idle tooltip leaves the label empty, as the last step
            // checks.
            shell->set_tray_tooltip("Tessavon — ↑ 1.5 MB/s • ↓ 20.0 MB/s (2 đang chạy)");
            gtk_window_close(shell->main_window());
          })
      .then(
          "the window to hide and the speeds to show",
          [&] {
            return !window_visible(*shell) &&
                   shell->tray_label() == "↑ 1.5 MB/s • ↓ 20.0 MB/s (2 đang chạy)";
          },
          [&] {
            GList* items = gtk_container_get_children(GTK_CONTAINER(shell->tray_menu()));
            ASSERT_NE(items, nullptr);
            // Taken by position, not label, since this test is about whatever item comes first.
            GtkMenuItem* first = GTK_MENU_ITEM(items->data);
            // Only the list is freed; the item is still held by the menu.
            g_list_free(items);
            gtk_menu_item_activate(first);
          })
      .then(
          "the first item to bring the window back", [&] { return window_visible(*shell); },
          [&] {
            shell->set_tray_tooltip("Tessavon — Sẵn sàng");
            EXPECT_EQ(shell->tray_label(), "");
            shell->request_exit(0);
          });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
  // Destroying the shell is what removes the icon folder, so the check comes after reset.
  shell.reset();
  EXPECT_FALSE(icon_dir.empty() || std::filesystem::exists(icon_dir)) << "removed at the end";
}

TEST_F(ShellTest, CloseWithoutMinimiseToTrayEndsTheLoopWithZero) {
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  callbacks.hide_on_close = [] { return false; };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  driver->then(
      "the window to be shown", [&] { return window_visible(*shell); },
      [&] { gtk_window_close(shell->main_window()); });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
  // With hide_on_close answering false, the close destroys the window and the shell no longer
  // holds it.
  EXPECT_EQ(shell->main_window(), nullptr);
  // Events after the window is gone are dropped quietly.
  emit_json(*shell, "transfer:stats", ordered_json::object());
  // Called with no window left; the loop below then runs whatever this and the emit above queued.
  shell->show_main_window();
  // With may_block FALSE each iteration returns false once nothing is ready, so this drains
  // pending work without waiting.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A close that arrives while the application is still starting is decided
// by the user's choice once the start-up hook has returned: the window is out
// of sight at once, and the application then stays in the tray or ends.
TEST_F(ShellTest, ACloseDuringStartUpFollowsTheChoiceMadeOnceStarted) {
  // The same scenario runs for both choices on one fixture, each with its own shell, callbacks and
  // driver.
  for (const bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "minimise to tray on" : "minimise to tray off");
    std::atomic<int> hide_asked{0};
    bool hidden_while_starting = false;
    ShellCallbacks callbacks;
    std::unique_ptr<ShellDriver> driver;
    callbacks.on_started = [&](Shell& s) -> std::expected<void, std::string> {
      // The close is requested inside the hook, before the main loop runs; the loop below turns
      // the main context by hand until the window is hidden or 30 seconds pass.
      gtk_window_close(s.main_window());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (window_visible(s) && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
      hidden_while_starting = !window_visible(s) && s.main_window() != nullptr;
      EXPECT_EQ(hide_asked, 0) << "nothing can be decided before the start-up hook returns";
      driver->start();
      return {};
    };
    callbacks.hide_on_close = [&] {
      ++hide_asked;
      return hide;
    };
    auto shell = make_shell(page.table, std::move(callbacks));
    ASSERT_TRUE(shell);
    driver = std::make_unique<ShellDriver>(*shell);
    driver->then(
        "the tray", [&] { return shell->tray_menu() != nullptr; },
        [&] {
          EXPECT_FALSE(window_visible(*shell));
          // 7 tells the test's own exit apart from the 0 that ending the application gives.
          shell->request_exit(7);
        });
    const int code = shell->run();
    EXPECT_TRUE(hidden_while_starting);
    EXPECT_EQ(hide_asked, 1);
    // Hiding goes on in the tray until the test ends it; ending ends at once.
    EXPECT_EQ(code, hide ? 7 : 0);
    // When closing ends the application, run returns before the tray step fires, so the driver is
    // left unfinished.
    EXPECT_EQ(driver->finished(), hide);
  }
}

TEST_F(ShellTest, AfterQuitACloseIsNeverTurnedIntoHiding) {
  std::atomic<int> hide_asked{0};
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  callbacks.hide_on_close = [&] {
    ++hide_asked;
    return true;
  };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  driver->then(
      "the tray", [&] { return window_visible(*shell) && shell->tray_menu(); },
      [&] { gtk_menu_item_activate(menu_item(shell->tray_menu(), "Thoát hẳn Tessavon")); });
  EXPECT_EQ(shell->run(), 0);
  ASSERT_TRUE(shell->quit_requested());
  // The close request is delivered by the main context, which the test now
  // turns itself.
  gtk_window_close(shell->main_window());
  // Turns the main context by hand for up to 10 seconds until the window is destroyed; once quit
  // was requested hide_on_close must not be asked.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shell->main_window() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(hide_asked, 0);
  EXPECT_EQ(shell->main_window(), nullptr);
}

TEST_F(ShellTest, AFailingStartUpHookEndsRunWithAnError) {
  ShellCallbacks callbacks;
  // The hook fails at once, so the tray, built only after the hook, is never created.
  callbacks.on_started = [](Shell&) -> std::expected<void, std::string> {
    return std::unexpected("Không xác định được thư mục app_data_dir");
  };
  auto shell = make_shell(page.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  ::testing::internal::CaptureStderr();
  // The hook's error text is expected on stderr and run is expected to return 1.
  const int code = shell->run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Không xác định được thư mục app_data_dir"), std::string::npos);
  EXPECT_EQ(shell->tray_menu(), nullptr);
}

}  // namespace
}  // namespace tessavon
