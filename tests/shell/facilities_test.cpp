// The window's facilities as the page calls them, behind the permission
// authority; and the built page under its policy.
#include <gtest/gtest.h>

#include "lib/app/app_config.hpp"
#include "lib/app/assets.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/facilities/window_theme_file.hpp"
#include "lib/gtk/shell.hpp"
#include "shell_driver.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::kPageBridge;
using testing::page_loaded;
using testing::ShellDriver;
using testing::TempDir;
using testing::window_visible;

// Answers what the test set, and remembers what it was asked.
class FakeDialog final : public FileDialog {
 public:
  // Records the parent and request, then calls done at once with the preset answer, so the shell's
  // completion runs before open returns and each dialog call resolves within the same invocation.
  void open(GtkWindow* parent, const DialogRequest& request, DialogDone done) override {
    parents.push_back(parent);
    requests.push_back(request);
    done(answer);
  }
  // Parallel to requests: index i of each vector belongs to the i-th open call.
  std::vector<GtkWindow*> parents;
  std::vector<DialogRequest> requests;
  // A default-constructed DialogChoice is what the page receives as null, the cancelled case
  // checked as "ok:null" in the second batch of the granted-facilities test.
  std::expected<DialogChoice, std::string> answer = DialogChoice();
};

// The window's _GTK_THEME_VARIANT, "" when unset.
std::string theme_variant(Shell& shell) {
  // Reads the property straight off the X window of the main window, so it shows what the frame
  // was told rather than what the page sees.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(shell.main_window()));
  GdkAtom type{};
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // Asks only for a UTF8_STRING value without deleting it; an absent property makes the call fail,
  // and that case maps to "", the same answer the test expects after the theme is set back to
  // null.
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_GTK_THEME_VARIANT"),
                        gdk_atom_intern_static_string("UTF8_STRING"), 0, 64, FALSE, &type, &format,
                        &length, &data))
    return "";
  // Built from the returned length because the property bytes are not relied on to end in a NUL.
  std::string value(reinterpret_cast<char*>(data), static_cast<std::size_t>(length));
  g_free(data);
  return value;
}

// The colour of one pixel of the window as drawn on the display, 0xRRGGBB.
unsigned window_pixel(Shell& shell, int x, int y) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(shell.main_window()));
  // The window may not be realized yet, so a null GdkWindow is checked before grabbing a 1x1
  // pixbuf at (x, y).
  GdkPixbuf* pixbuf = gdk ? gdk_pixbuf_get_from_window(gdk, x, y, 1, 1) : nullptr;
  // 0x1000000 lies outside the 24-bit range, but its low three bytes are zero, so near() reads it
  // as black; neither canvas colour is within 2 of black (0x14 differs by 20 for the dark one), so
  // a missing pixel fails the check.
  if (pixbuf == nullptr) return 0x1000000;  // no colour at all
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
  // The pixbuf's first three bytes are R, G, B; for example 0x14, 0x14, 0x17 packs to 0x141417.
  const unsigned rgb = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
  g_object_unref(pixbuf);
  return rgb;
}

// The web view's own background, 0xRRGGBB.
unsigned view_background(Shell& shell) {
  GdkRGBA c{};
  webkit_web_view_get_background_color(shell.web_view(), &c);
  // Maps a 0..1 channel to 0..255 rounding to nearest, so 0.5 becomes 128 rather than 127.
  auto byte = [](double v) { return static_cast<unsigned>(v * 255 + 0.5); };
  return (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
}

// The page's canvas colours of index.html.
constexpr unsigned kLightCanvas = 0xf5f5f7;
constexpr unsigned kDarkCanvas = 0x141417;

// Two colours match when each of the three channels differs by at most 2, allowing for rounding in
// drawing; 0xf5f5f7 against 0xf4f6f7 differs by 1, 1, 0 and matches, against 0xf5f5fa the blue
// differs by 3 and does not. Bits above the low 24 are ignored.
bool near(unsigned a, unsigned b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > 2 || d < -2) return false;
  }
  return true;
}

// A page without scripts of its own: the interface's own calls (its theme,
// its event subscriptions) would mix with the test's.
struct QuietPage {
  // html is already initialized by the time this body runs, so it can be compressed into stored,
  // and the asset built from it together with html's byte length.
  QuietPage() {
    stored = brotli_compress(html, true);
    asset = {"/index.html", "text/html", stored, html.size(), ""};
  }
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>quiet</title></head>"
      "<body>quiet</body></html>";
  std::string stored;
  Asset asset;
  // The table spans this object's own asset member, so a QuietPage must stay where it was built;
  // the fixture keeps it as a member for the test's whole life.
  AssetTable table{std::span<const Asset>(&asset, 1), {}};
};

// Each test gets a fresh temporary directory, dispatcher, quiet page and fake dialog.
class FacilitiesTest : public ::testing::Test {
 protected:
  std::unique_ptr<Shell> make_shell(const AssetTable& table, ShellCallbacks callbacks,
                                    std::filesystem::path theme_file = {}) {
    // Web data and cache live under the test's temporary directory; an empty theme_file path is
    // passed through unchanged when a test does not need one.
    ShellOptions options{dir / "data", dir / "cache", dialog, std::move(theme_file)};
    auto shell = Shell::create(app_config(), table, dispatcher, std::move(callbacks), options);
    // Prints the creation error on failure and hands back nullptr, which each test then stops on
    // with ASSERT_TRUE.
    EXPECT_TRUE(shell.has_value()) << (shell ? "" : shell.error());
    return shell ? std::move(*shell) : nullptr;
  }

  // Runs `calls` (a JS expression of an array of promises) and answers
  // their outcomes as "ok:<json>" / "err:<json>".
  static std::string call_script(const std::string& calls, const std::string& into = "answers") {
    // For calls "[a, b]" this produces Promise.all([a, b].map(window.t.show)) and stores the JSON
    // array in window.<into>; a later batch uses a different name such as "second" so its poll
    // cannot see an earlier batch's result.
    return std::string(kPageBridge) + "Promise.all(" + calls +
           ".map(window.t.show)).then((r) => { window." + into + " = JSON.stringify(r); });";
  }

  TempDir dir;
  Dispatcher dispatcher;
  QuietPage quiet;
  // Shared with the shell through ShellOptions, so the test can read what the shell asked for
  // after the fact.
  std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();
};

TEST_F(FacilitiesTest, TheBuiltPageRunsUnderThePolicyAndAnInjectedInlineScriptIsBlocked) {
  const AssetTable& table = embedded_assets();
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  // The callback dereferences driver only when the shell starts it inside run(), so driver must be
  // assigned before run is called, as it is below.
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  auto shell = make_shell(table, std::move(callbacks));
  ASSERT_TRUE(shell);
  // Records every violation from the first byte of the page on.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(shell->web_view());
  // Injected at document start in the top frame, so the listener exists before any page script and
  // catches every violation from the first byte on.
  WebKitUserScript* recorder = webkit_user_script_new(
      "window.violations = [];"
      "document.addEventListener('securitypolicyviolation', (e) =>"
      "  window.violations.push(e.originalPolicy));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, recorder);
  webkit_user_script_unref(recorder);
  driver = std::make_unique<ShellDriver>(*shell);
  // The exact policy served with index.html; a violation reports the whole policy, so the
  // comparison below needs this string verbatim.
  const std::string expected_policy = content_security_policy_for(
      app_config().content_security_policy, table, *table.find("/index.html"));
  driver
      ->then(
          "the page and its style sheet, without a violation",
          [&] {
            // The built page must have loaded at least one style sheet and triggered no violation
            // before anything is injected.
            return page_loaded(*driver) &&
                   driver->eval("String(document.styleSheets.length > 0)") == "true" &&
                   driver->eval("String(window.violations.length)") == "0";
          },
          [&] {
            EXPECT_STREQ(webkit_web_view_get_title(shell->web_view()),
                         std::string(app_config().main_window.title).c_str());
            // An inline script with no matching hash is refused by the page's script-src, which is
            // expected to raise one violation.
            driver->run_js(
                "const s = document.createElement('script');"
                "s.textContent = 'window.injected = true;';"
                "document.head.appendChild(s);");
          })
      .then(
          "the injected script to be refused",
          [&] {
            // Waits until the violation is recorded and its policy text is readable.
            return driver->eval("String(window.violations.length)") == "1" &&
                   !driver->eval("String(window.injected) + ' ' + window.violations[0]").empty();
          },
          [&] {
            // "undefined" proves the injected script never ran; the rest proves the violation came
            // from the served policy.
            EXPECT_EQ(driver->eval("String(window.injected) + ' ' + window.violations[0]"),
                      "undefined " + expected_policy);
            // Each directive must appear somewhere in the policy; the script-src entry must list
            // 'self' followed by a hash source.
            for (auto d : {"object-src 'none'", "base-uri 'none'", "form-action 'none'",
                           "frame-ancestors 'none'", "script-src 'self' 'sha256-"})
              EXPECT_NE(expected_policy.find(d), std::string::npos) << d;
            shell->request_exit(0);
          });
  // request_exit(0) in the last step is what makes run return 0; finished() then confirms every
  // step ran rather than the loop ending early.
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
}

TEST_F(FacilitiesTest, ThePageReachesTheGrantedFacilitiesAndNothingElse) {
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  auto shell = make_shell(quiet.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  // Two paths, one containing a space: a multiple-selection call answers both, while a
  // single-selection call answers only the first (a[8]).
  dialog->answer = DialogChoice(std::vector<std::string>{"/srv/a b", "/srv/c"});
  std::string dark_before;
  int width = 0, height = 0;
  driver
      ->then(
          "the window and the page", [&] { return window_visible(*shell) && page_loaded(*driver); },
          [&] {
            // Recorded before the calls so the refused set_size can be shown to have changed
            // nothing.
            gtk_window_get_size(shell->main_window(), &width, &height);
            dark_before =
                driver->eval("String(matchMedia('(prefers-color-scheme: dark)').matches)");
            // The order of these ten calls fixes the indices checked below: granted, refused by
            // permission, unknown command, valid and invalid theme, two dialog calls, and the
            // notification permission.
            driver->run_js(call_script(
                "[t.invoke('plugin:app|version'),"
                " t.invoke('plugin:window|set_size', {value: {Logical: {width: 500, height: "
                "400}}}),"
                " t.invoke('plugin:window|close'),"
                " t.invoke('plugin:fs|read_file', {path: '/etc/passwd'}),"
                " t.invoke('plugin:menu|new'),"
                " t.invoke('plugin:window|set_theme', {value: 'dark'}),"
                " t.invoke('plugin:window|set_theme', {value: 'sepia'}),"
                " t.invoke('plugin:dialog|open', {options: {directory: true, multiple: true,"
                "   title: 'Chọn thư mục', defaultPath: '/srv'}}),"
                " t.invoke('plugin:dialog|open', {options: {}}),"
                " Notification.requestPermission()]"));
          })
      .then(
          "the answers", [&] { return !driver->eval("window.answers || ''").empty(); },
          [&] {
            auto a = json::parse(driver->eval("window.answers || ''"));
            ASSERT_EQ(a.size(), 10u);
            EXPECT_EQ(a[0], "ok:\"" + std::string(app_config().version) + "\"");
            EXPECT_EQ(a[1], "err:\"plugin:window|set_size not allowed\"");
            EXPECT_EQ(a[2], "err:\"plugin:window|close not allowed\"");
            EXPECT_EQ(a[3], "err:\"plugin:fs|read_file not allowed\"");
            // An unknown command gets a different message from a known but refused one (a[1] to
            // a[3]).
            EXPECT_EQ(a[4], "err:\"Command plugin:menu|new not found\"");
            EXPECT_EQ(a[5], "ok:null");
            EXPECT_EQ(a[6], "err:\"the window theme must be light, dark or null\"");
            EXPECT_EQ(a[7], R"(ok:["/srv/a b","/srv/c"])");
            EXPECT_EQ(a[8], R"(ok:"/srv/a b")");
            EXPECT_EQ(a[9], R"(ok:"granted")");
            // Only the two dialog calls reached the dialog; the refused and invalid calls created
            // no request.
            ASSERT_EQ(dialog->requests.size(), 2u);
            EXPECT_TRUE(dialog->requests[0].directory);
            EXPECT_TRUE(dialog->requests[0].multiple);
            // The non-ASCII title passes through to the dialog unchanged.
            EXPECT_EQ(dialog->requests[0].title, "Chọn thư mục");
            EXPECT_EQ(dialog->requests[0].default_path, "/srv");
            EXPECT_EQ(dialog->parents[0], shell->main_window());
            // Empty options leave directory off.
            EXPECT_FALSE(dialog->requests[1].directory);
            // Nothing of a refused call ran.
            int w = 0, h = 0;
            gtk_window_get_size(shell->main_window(), &w, &h);
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            // Still visible because the close call was refused.
            EXPECT_TRUE(window_visible(*shell));
            // The frame is dark; the page still sees the system's scheme.
            EXPECT_EQ(theme_variant(*shell), "dark");
            // Asked again below, once the theme has been applied.
            dialog->answer = DialogChoice();
            // Second batch: clear the frame's theme, a multiple dialog whose answer is now the
            // cancelled default, and a non-boolean directory option that is refused with a
            // validation error.
            driver->run_js(
                call_script("[t.invoke('plugin:window|set_theme', {value: null}),"
                            " t.invoke('plugin:dialog|open', {options: {multiple: true}}),"
                            " t.invoke('plugin:dialog|open', {options: {directory: 'yes'}})]",
                            "second"));
          })
      .then(
          "the second answers", [&] { return !driver->eval("window.second || ''").empty(); },
          [&] {
            auto a = json::parse(driver->eval("window.second || ''"));
            ASSERT_EQ(a.size(), 3u);
            EXPECT_EQ(a[0], "ok:null");
            EXPECT_EQ(a[1], "ok:null") << "cancelled";
            EXPECT_EQ(a[2], "err:\"option directory must be true or false\"");
            // A null theme removes the window property, so theme_variant answers "".
            EXPECT_EQ(theme_variant(*shell), "");
            driver->run_js(
                "window.after = [String(matchMedia('(prefers-color-scheme: dark)').matches),"
                "  Notification.permission].join(',');");
          })
      .then(
          "the page's scheme and permission",
          [&] { return !driver->eval("window.after || ''").empty(); },
          [&] {
            // The frame followed the choice; the page still sees the system's scheme.
            // The test session's GTK settings are light.
            EXPECT_EQ(driver->eval("window.after || ''"), "false,granted");
            shell->request_exit(0);
          });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
}

// Two shells in turn share one theme file: the first stores the choice, the second must start with
// it already in effect.
TEST_F(FacilitiesTest, TheChosenThemeIsKeptAndTheNextWindowIsDarkFromItsFirstFrame) {
  const auto theme_file = dir.path() / "window-theme";
  {
    ShellCallbacks callbacks;
    std::unique_ptr<ShellDriver> driver;
    unsigned background_at_start = 0;
    callbacks.on_started = [&](Shell& shell) -> std::expected<void, std::string> {
      // Sampled when the shell starts, before the page has run, so it reflects only the stored
      // theme and the session's settings.
      background_at_start = view_background(shell);
      driver->start();
      return {};
    };
    auto shell = make_shell(quiet.table, std::move(callbacks), theme_file);
    ASSERT_TRUE(shell);
    driver = std::make_unique<ShellDriver>(*shell);
    driver->then("the page to load", [&] { return page_loaded(*driver); })
        .then(
            "the page to choose dark", [] { return true; },
            [&] {
              driver->run_js(call_script("[t.invoke('plugin:window|set_theme', {value: 'dark'})]"));
            })
        .then(
            "the answer", [&] { return !driver->eval("window.answers || ''").empty(); },
            [&] {
              EXPECT_EQ(driver->eval("window.answers || ''"), R"(["ok:null"])");
              // The choice is written to the file at once, not only applied to the window.
              EXPECT_EQ(read_window_theme(theme_file), WindowTheme::Dark);
              // The web view's own background follows the choice, not just the frame.
              EXPECT_TRUE(near(view_background(*shell), kDarkCanvas));
              shell->request_exit(0);
            });
    EXPECT_EQ(shell->run(), 0);
    EXPECT_TRUE(driver->finished());
    // The test session's GTK settings are light: nothing chosen yet is light.
    EXPECT_TRUE(near(background_at_start, kLightCanvas));
  }

  // The next start: the first frame, drawn before the start-up work and
  // long before the page runs, is already dark, and so is the view beneath.
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  unsigned corner = 0, background = 0;
  // Sampled in on_started, before the driver starts and long before the page's scripts, so only
  // the theme read from the file can make these dark.
  callbacks.on_started = [&](Shell& shell) -> std::expected<void, std::string> {
    int w = 0, h = 0;
    gtk_window_get_size(shell.main_window(), &w, &h);
    corner = window_pixel(shell, w - 4, h - 4);  // the canvas beside the last card
    background = view_background(shell);
    driver->start();
    return {};
  };
  auto shell = make_shell(quiet.table, std::move(callbacks), theme_file);
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  driver->then("the page to load", [&] { return page_loaded(*driver); })
      .then(
          "the page to go back to the desktop's choice", [] { return true; },
          [&] {
            // The stored choice already set the frame's variant without any call from the page.
            EXPECT_EQ(theme_variant(*shell), "dark");
            driver->run_js(call_script("[t.invoke('plugin:window|set_theme', {value: null})]"));
          })
      .then(
          "the answer", [&] { return !driver->eval("window.answers || ''").empty(); },
          [&] {
            EXPECT_EQ(driver->eval("window.answers || ''"), R"(["ok:null"])");
            // Going back to the desktop's choice removes the file instead of writing a null value
            // into it.
            EXPECT_FALSE(std::filesystem::exists(theme_file));
            EXPECT_TRUE(near(view_background(*shell), kLightCanvas));
            shell->request_exit(0);
          });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
  // Compared only after run returns; std::hex prints the failing colour as 0xRRGGBB.
  EXPECT_TRUE(near(corner, kDarkCanvas)) << std::hex << corner;
  EXPECT_TRUE(near(background, kDarkCanvas)) << std::hex << background;
}

TEST_F(FacilitiesTest, EventsReachThePageOnlyWhileItListens) {
  ShellCallbacks callbacks;
  std::unique_ptr<ShellDriver> driver;
  callbacks.on_started = [&](Shell&) -> std::expected<void, std::string> {
    driver->start();
    return {};
  };
  auto shell = make_shell(quiet.table, std::move(callbacks));
  ASSERT_TRUE(shell);
  driver = std::make_unique<ShellDriver>(*shell);
  driver
      ->then(
          "the page", [&] { return page_loaded(*driver); },
          [&] {
            // Records each delivered message as its event name, or as '#' plus its channel id when
            // it has no event name; only zip:progress is subscribed.
            driver->run_js(std::string(kPageBridge) +
                           "window.seen = [];"
                           "window.addEventListener('tessavon:ipc', (e) =>"
                           "  window.seen.push(e.detail.event || ('#' + e.detail.channel)));"
                           "t.listen('zip:progress', () => {}).then((id) => {"
                           "  window.zipId = id; window.ready = true; });");
          })
      .then(
          "the subscription", [&] { return driver->eval("String(window.ready)") == "true"; },
          [&] {
            // transfer:update has no subscriber and is expected to be dropped; zip:progress
            // reaches the page; channel 7 is delivered without any subscription. The unlisten call
            // is sent right after.
            shell->emit("transfer:update", "{}");
            shell->emit("zip:progress", "{\"jobId\":\"a\"}");
            shell->send_channel(7, "{\"event\":\"Finished\"}");
            driver->run_js(
                "window.t.invoke('plugin:event|unlisten', {event: 'zip:progress',"
                "  eventId: window.zipId}).then(() => { window.gone = true; });");
          })
      .then(
          "the unsubscription",
          [&] {
            // Waits for both the unsubscription and the two expected deliveries, so a stray
            // transfer:update would keep this step waiting until it times out.
            return driver->eval("String(window.gone)") == "true" &&
                   driver->eval("window.seen.join(',')") == "zip:progress,#7";
          },
          [&] {
            // After unlisten, this zip:progress must not arrive; channel 8 is sent after it, so
            // once #8 shows the list must hold only #8 as the new entry.
            shell->emit("zip:progress", "{\"jobId\":\"b\"}");
            shell->send_channel(8, "null");
          })
      .then(
          "the last channel message",
          [&] { return driver->eval("window.seen.join(',')") != "zip:progress,#7"; },
          [&] {
            EXPECT_EQ(driver->eval("window.seen.join(',')"), "zip:progress,#7,#8");
            shell->request_exit(0);
          });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(driver->finished());
}

}  // namespace
}  // namespace tessavon
