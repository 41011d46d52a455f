// The desktop shell: the main window with the web interface, the tray, and
// the GTK main loop. Commands from the page go to the Dispatcher; events go
// into the page. Everything GTK happens on the thread that calls run(); the
// methods marked thread-safe may be called from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/event_sink.hpp"
#include "commands/command_catalog.hpp"
#include "commands/dispatcher.hpp"
#include "lib/app/app_config.hpp"
#include "lib/app/assets.hpp"
#include "lib/facilities/facilities.hpp"
#include "lib/gtk/file_dialog.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkMenu GtkMenu;
typedef struct _WebKitWebView WebKitWebView;

namespace tessavon {

class Shell;

struct ShellCallbacks {
  // The start-up hook: runs once on the main thread when the window exists,
  // before any command, window or tray event is handled. An error ends run()
  // with exit code 1 after its text is written to the error output.
  std::function<std::expected<void, std::string>(Shell&)> on_started;
  // Asked, on the main thread, when the user closes the main window: true
  // hides the window instead (the application goes on in the tray). Must not
  // wait. Absent: closing the window ends the application.
  std::function<bool()> hide_on_close;
  // The tray's "pause all" and "resume all": run on a dispatcher worker and
  // answer nobody.
  std::function<void()> pause_all;
  std::function<void()> resume_all;
  // A link the page would open in a new window (http, https, mailto, tel).
  std::function<void(const std::string& url)> open_external;
};

struct ShellOptions {
  // The web view's own storage (local storage of the page) and its caches.
  // The application puts both under its private data folder; empty: an
  // ephemeral session that keeps nothing on disk.
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
  // The native file dialog; null: GtkFileChooserNative.
  std::shared_ptr<FileDialog> file_dialog;
  // Where the page's light or dark choice is kept between starts, so the
  // first frame is drawn in it; empty: the choice lasts until the exit.
  std::filesystem::path theme_file;
};

class Shell final : public EventSink {
 public:
  // Initialises GTK and builds the main window from `config`. `config`,
  // `assets` and `dispatcher` must outlive the shell. Fails when there is no
  // display.
  static std::expected<std::unique_ptr<Shell>, std::string> create(const AppConfig& config,
                                                                   const AssetTable& assets,
                                                                   Dispatcher& dispatcher,
                                                                   ShellCallbacks callbacks,
                                                                   ShellOptions options = {});
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Shows the window, loads the page, runs the start-up hook, builds the
  // tray and runs the main loop until an exit is requested or the main
  // window closes. Returns the exit code. Call once, on the main thread.
  int run();

  // Thread-safe. Dispatches `payload` to the page when it listens to
  // `event` (plugin:event|listen). Events nobody listens to are dropped.
  void emit(std::string_view event, std::string payload_json) override;
  // Thread-safe. Sends one message on a channel the page passed in a call.
  void send_channel(long long channel, std::string message_json);
  // Thread-safe. The text shown for the tray icon.
  void set_tray_tooltip(std::string text);
  // Thread-safe. Ends the main loop; run() returns `code`.
  void request_exit(int code);
  // How many of the page's listeners an event has now. Main thread.
  std::size_t listeners_of(std::string_view event) const;
  // Thread-safe. Shows, restores and focuses the main window (nothing once
  // it has been destroyed).
  void show_main_window();

  // Main thread only: the facilities the page may call once the permission
  // authority allows them; the application adds its own before run().
  Facilities& facilities();

  // Main thread only; for start-up code and tests.
  GtkWindow* main_window() const;
  WebKitWebView* web_view() const;
  GtkMenu* tray_menu() const;  // null until run() has built the tray
  std::string tray_tooltip() const;
  // Main thread. The tray's label, and the folder its icon is looked up in
  // first (empty when the desktop's theme has the icon).
  std::string tray_label() const;
  std::string tray_icon_theme_path() const;
  bool quit_requested() const;

  // The state shared with GTK callbacks; opaque outside shell.cpp.
  struct Core;

 private:
  explicit Shell(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace tessavon
