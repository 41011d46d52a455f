// The tessavon executable as the user starts it, on the test's display.

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/app/app_config.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/unix_socket.hpp"
#include "store/db.hpp"
#include "store/settings.hpp"
#include "support/eventually.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib defines macros (Status, None, Bool) that clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#ifndef TESSAVON_APP_PATH
#error "TESSAVON_APP_PATH comes from the build"
#endif

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::SpawnOptions;
using testing::Subprocess;
using testing::TempDir;

// The test's own connection to the display, to find the application's
// window and act on it as a window manager would.
class Display11 {
 public:
  // XOpenDisplay(nullptr) connects to the display named by the test process's DISPLAY; if that
  // fails display_ stays null and operator bool reports false, which each test asserts before it
  // calls any other member.
  Display11() : display_(XOpenDisplay(nullptr)) {
    // Windows of the application come and go while the tree is walked; the
    // default handler would end the test process on the first BadWindow.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  // Only a connection that actually opened is closed, so a failed open leaves nothing to release.
  ~Display11() {
    if (display_) XCloseDisplay(display_);
  }
  explicit operator bool() const { return display_ != nullptr; }

  // A top-level window with this UTF-8 title, or 0.
  Window find(const std::string& title) { return search(DefaultRootWindow(display_), title); }

  // False when the attributes cannot be read, as for a window that is already gone; the silent
  // error handler lets that case return here. IsViewable also needs every ancestor mapped, so a
  // window the application has hidden reads false.
  bool viewable(Window w) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(display_, w, &attrs)) return false;
    return attrs.map_state == IsViewable;
  }

  // What a window manager sends when the user closes a window.
  void request_close(Window w) {
    // With an empty event mask the X server delivers the event to the client that created the
    // window, the application itself. That is how a window manager forwards the user's close.
    // Format 32 makes data.l hold the WM_DELETE_WINDOW atom and a timestamp.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    // The request is flushed at once, because the test then only waits on the process and makes no
    // further X call that would push it out.
    XFlush(display_);
  }

 private:
  // Reads _NET_WM_NAME as UTF8_STRING. A failed read or a window without the property gives
  // nullopt, so such windows never match a title.
  std::optional<std::string> title_of(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    if (XGetWindowProperty(display_, w, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr)
      return std::nullopt;
    // count is the number of 8-bit items, the byte length of the title, so the text is copied
    // exactly without relying on a terminating null; Xlib's buffer is then released.
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
  }

  // Depth-first over the window tree: a window is checked before its children and the walk stops
  // at the first match. A failed XQueryTree, as for a window that vanished mid-walk, counts as no
  // match in that subtree.
  Window search(Window w, const std::string& title) {
    if (title_of(w) == title) return w;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    // The !found test ends the loop once a child's subtree matched, so the first match in
    // XQueryTree's child order wins.
    for (unsigned int i = 0; i < n && !found; ++i) found = search(children[i], title);
    if (children) XFree(children);
    return found;
  }

  ::Display* display_;
};

// Polls done until it holds or testing::kProcessBound passes. Callers wrap it in ASSERT or EXPECT,
// so a timeout fails the test instead of hanging it.
bool eventually(const std::function<bool()>& done) {
  return testing::eventually(done, testing::kProcessBound);
}

// Each test gets a fresh TempDir. spawn points HOME and the XDG folders into it, so every file the
// started process writes lands under dir.
class AppProcessTest : public ::testing::Test {
 protected:
  // With XDG_DATA_HOME set by spawn, the application's data folder is here. That is where
  // store_minimize_to_tray writes and where the tests look for engine.lock.
  std::filesystem::path data_dir() const { return dir / "xdg-data" / "com.tessavon.desktop"; }

  // extra is applied last, so a caller can override any variable set here. A nullopt value, as the
  // fresh-home test uses it, leaves the variable out of the child's environment.
  SpawnOptions spawn(std::map<std::string, std::optional<std::string>> extra = {}) {
    SpawnOptions o;
    o.argv = {TESSAVON_APP_PATH};
    // Only HOME is created before the start; the XDG folders are left for the application to make.
    std::filesystem::create_directories(dir / "home");
    o.env["HOME"] = (dir / "home").string();
    o.env["XDG_DATA_HOME"] = (dir / "xdg-data").string();
    o.env["XDG_CACHE_HOME"] = (dir / "xdg-cache").string();
    o.env["XDG_CONFIG_HOME"] = (dir / "xdg-config").string();
    o.env["SSL_CERT_FILE"] = std::nullopt;
    o.env["CURL_CA_BUNDLE"] = std::nullopt;
    for (auto& [k, v] : extra) o.env[k] = v;
    return o;
  }

  // Writes the settings into the database the application will open, before the process starts, so
  // the first close already follows this choice.
  void store_minimize_to_tray(bool on) {
    auto db = open_db(data_dir());
    ASSERT_TRUE(db);
    AppSettings s = default_settings();
    s.minimizeToTray = on;
    ASSERT_TRUE(kv_put(*db, kAppSettingsKey, settings_json(s)));
  }

  TempDir dir;
  // The same config the application reads gives this title, so find looks for exactly the window
  // the process opens.
  const std::string title{app_config().main_window.title};
};

// Without a display, named or reachable, the window says what runs without
// one and ends with the command line's documented code, before it takes the
// data folder.
TEST_F(AppProcessTest, WithoutADisplayTheWindowSaysWhatRunsHereAndEndsWithNine) {
  // A nullopt display removes DISPLAY from the environment; the other case names a display that
  // the test expects cannot be opened.
  struct Case {
    std::optional<std::string> display;
    const char* said;
  };
  const Case cases[] = {
      {std::nullopt, "không có DISPLAY hay WAYLAND_DISPLAY ở đây"},
      {":97", "không mở được màn hình :97"},
  };
  // WAYLAND_DISPLAY is removed in both cases, so only DISPLAY decides which message is printed.
  for (const Case& c : cases) {
    Subprocess app(spawn({{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", std::nullopt}}));
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait(60s), 9) << app.stderr_text();
    const std::string said = app.stderr_text();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("tessavon --help"), std::string::npos) << said;
    EXPECT_NE(said.find("tessavon daemon"), std::string::npos) << said;
    // No engine.lock in the data folder shows the process ended before it claimed the folder.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "engine.lock")) << said;
  }
}

// A plain file named thumbs in the data folder is expected to make start-up fail with the system's
// "File exists" error. The process must end with 1 and print that error's text.
TEST_F(AppProcessTest, AFailedStartUpEndsTheProcessWithItsText) {
  std::filesystem::create_directories(data_dir());
  { std::ofstream(data_dir() / "thumbs") << "x"; }
  Subprocess app(spawn());
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.wait(60s), 1);
  EXPECT_NE(app.stderr_text().find("File exists (os error 17)"), std::string::npos)
      << app.stderr_text();
}

TEST_F(AppProcessTest, ClosingTheWindowEndsTheProcessWithZeroWhenMinimiseToTrayIsOff) {
  store_minimize_to_tray(false);
  Display11 x;
  ASSERT_TRUE(x);
  Subprocess app(spawn());
  ASSERT_TRUE(app.started());
  Window window = 0;
  // The window is waited on until it is viewable, so the close message reaches a mapped window the
  // application is handling.
  ASSERT_TRUE(eventually([&] { return (window = x.find(title)) != 0 && x.viewable(window); }))
      << app.stderr_text();
  x.request_close(window);
  EXPECT_EQ(app.wait(60s), 0) << app.stderr_text();
  // The default filter writes our own start-up line to the standard output.
  EXPECT_NE(app.read_to_end(10s).find("tessavon_lib::setup"), std::string::npos);
}

// One line of the engine socket's answer, or "" after 30 s.
std::string socket_line(int fd) {
  // Reads one byte at a time so nothing past the newline is consumed, leaving the next answer for
  // the next call. A poll timeout only rechecks the deadline; a recv that gives no byte ends the
  // read with "".
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (::recv(fd, &c, 1, 0) != 1) break;
    if (c == '\n') return text;
    text += c;
  }
  return "";
}

TEST_F(AppProcessTest, TheWindowOwnsTheEngineAndServesItsSocketWhileOpen) {
  store_minimize_to_tray(false);
  Display11 x;
  ASSERT_TRUE(x);
  Subprocess app(spawn());
  ASSERT_TRUE(app.started());
  Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find(title)) != 0 && x.viewable(window); }))
      << app.stderr_text();

  // The command line reaches the window's engine through the socket.
  const auto socket = engine_socket_path(data_dir());
  ASSERT_TRUE(socket) << socket.error();
  std::optional<UniqueFd> fd;
  // The socket may be served only after the window shows, so the connect is retried until it
  // succeeds or the bound passes.
  ASSERT_TRUE(eventually([&] {
    auto made = connect_unix_socket(*socket);
    if (made) fd = std::move(*made);
    return made.has_value();
  }));
  // Both requests go out in a single send, so the engine must split one read into two lines and
  // answer each.
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"engine_info"})"
                              "\n"
                              R"({"jsonrpc":"2.0","id":2,"method":"get_settings"})"
                              "\n";
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process; the whole request
  // must leave in one call.
  ASSERT_EQ(::send(fd->get(), request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  // Answers are keyed by id, so the test does not depend on the order the engine writes them in.
  std::map<int, nlohmann::json> answers;
  for (int i = 0; i < 2; ++i) {
    auto answer = nlohmann::json::parse(socket_line(fd->get()), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << app.stderr_text();
    answers[answer["id"].get<int>()] = answer;
  }
  // host "window" together with the application's pid shows the engine runs inside the windowed
  // process.
  EXPECT_EQ(answers[1]["result"]["host"], "window");
  EXPECT_EQ(answers[1]["result"]["pid"], app.pid());
  EXPECT_EQ(answers[2]["result"]["minimizeToTray"], false);

  // A second start for the same data folder leaves the engine alone: its
  // window is a client of the first one's engine.
  Subprocess second(spawn());
  const std::string attached = "attached to the engine of pid " + std::to_string(app.pid());
  std::string said;
  // Standard output is read line by line until the attach line appears or the second process
  // exits. A second instance that ends early is then caught by the EXPECT below without waiting
  // out the bound.
  EXPECT_TRUE(eventually([&] {
    if (auto line = second.read_line(50ms)) said += *line + "\n";
    return said.find(attached) != std::string::npos || !second.running();
  }));
  EXPECT_NE(said.find(attached), std::string::npos) << said << second.stderr_text();
  second.signal(SIGTERM);
  // has_value shows the second process ended within the 60 s wait after SIGTERM.
  EXPECT_TRUE(second.wait(60s).has_value());

  x.request_close(window);
  EXPECT_EQ(app.wait(60s), 0) << app.stderr_text();
  // symlink_status sees even a dangling link, so any file left at the socket path fails the check.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(*socket)))
      << "the window takes its socket file with it";
}

TEST_F(AppProcessTest, ClosingTheWindowHidesItAndTheProcessStaysWhenMinimiseToTrayIsOn) {
  store_minimize_to_tray(true);
  Display11 x;
  ASSERT_TRUE(x);
  Subprocess app(spawn());
  ASSERT_TRUE(app.started());
  Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find(title)) != 0 && x.viewable(window); }))
      << app.stderr_text();
  x.request_close(window);
  // Waiting for either a hidden window or an exit lets an unexpected exit fail the next line at
  // once.
  ASSERT_TRUE(eventually([&] { return !x.viewable(window) || !app.running(); }));
  EXPECT_TRUE(app.running()) << "the application goes on in the tray";
  // find returning the same window id after the close shows the window still exists.
  EXPECT_EQ(x.find(title), window) << "hidden, not destroyed";
  app.signal(SIGTERM);
  EXPECT_TRUE(app.wait(60s).has_value());
}

TEST_F(AppProcessTest, OnAFreshHomeTheDataFolderIsPrivateAndHoldsTheWebViewsStorage) {
  // As a new user starts it: nothing under HOME yet, no XDG variables.
  Display11 x;
  ASSERT_TRUE(x);
  // With the XDG variables removed, the application is expected to fall back to HOME/.local/share,
  // which the path checked below spells out.
  Subprocess app(spawn({{"XDG_DATA_HOME", std::nullopt},
                        {"XDG_CACHE_HOME", std::nullopt},
                        {"XDG_CONFIG_HOME", std::nullopt}}));
  ASSERT_TRUE(app.started());
  Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find(title)) != 0 && x.viewable(window); }))
      << app.stderr_text();
  const auto data = dir / "home" / ".local" / "share" / "com.tessavon.desktop";
  // The database may appear after the window shows, so its file is polled for.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(data / "tessavon.sqlite3"); }))
      << app.stderr_text();
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  // Only the permission bits are compared: 0700 means the owner alone can read, write or enter the
  // folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  app.signal(SIGTERM);
  EXPECT_TRUE(app.wait(60s).has_value());
}

}  // namespace
}  // namespace tessavon
