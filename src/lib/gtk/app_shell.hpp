// The application in its window: the shell with the command table, start-up
// as the shell's start-up hook, the close-to-tray rule from the live
// settings, the tray's pause and resume through the engine, the engine's
// events into the page and its tooltip onto the tray.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "lib/app/app_config.hpp"
#include "lib/app/assets.hpp"
#include "lib/engine_client/attached_engine.hpp"
#include "lib/engine_host.hpp"
#include "lib/facilities/update_facilities.hpp"
#include "lib/gtk/shell.hpp"
#include "lib/setup_app.hpp"
#include "lib/update/updater.hpp"

namespace tessavon {

struct AppShellOptions {
  // Start-up's options; the events and the tooltip are the shell's own.
  SetupOptions setup;
  ShellOptions shell;
  // Opens a mailto: address; null: the desktop's default mail program.
  std::function<Status(const std::string& url)> open_mail;
  // Restarts the program and returns only when that failed, with the
  // reason. Null: the running executable is started again in place of this
  // process, with `arguments`.
  std::function<std::string()> restart;
  std::vector<std::string> arguments;  // without the program name
  // The updater's settings; nullopt: the build's (its endpoint, public key
  // and version, replacing the running executable). Its HTTP client; null:
  // the application's primary client, with the same trusted roots.
  std::optional<UpdaterConfig> updater;
  std::shared_ptr<http::HttpClient> updater_client;
  // The socket of an engine that already runs for the data folder: the
  // window then hosts no engine and becomes that engine's client (every
  // command goes over the socket, the events come from its stream). Empty:
  // the window runs start-up and hosts the engine itself.
  std::filesystem::path attach_to;
  // How long an attached window waits for its engine to come back before
  // it takes the engine lock and hosts the engine itself, on which clock
  // (null: the system's).
  std::chrono::nanoseconds engine_return_limit = kEngineReturnLimit;
  std::shared_ptr<Clock> engine_return_clock;
  // The data folder's engine lock and socket, when this window owns the
  // engine: its events then also go to the socket's clients, which it
  // serves once start-up is done. Null: no socket (tests).
  std::shared_ptr<EngineHost> engine_host;
};

class AppShell {
 public:
  // Builds the window; start-up runs later, from run(). The error is the
  // shell's. `config` and `assets` must outlive the application.
  static std::expected<std::unique_ptr<AppShell>, std::string> create(const AppConfig& config,
                                                                      const AssetTable& assets,
                                                                      AppShellOptions options);
  // Stops the engine and waits for running commands before the window goes.
  ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // Runs start-up once the window exists, then the main loop; answers the
  // exit code (1 when start-up failed, after its text went to the error
  // output). Call once, on the main thread.
  int run();

  Shell& shell() { return *shell_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  std::shared_ptr<AppState> state() const { return slot_.get(); }

  // Called on the main thread right after a successful start-up (tests
  // drive the window from here).
  std::function<void(AppShell&)> on_ready;

 private:
  AppShell() = default;
  std::expected<void, std::string> start(Shell& shell);
  std::expected<void, std::string> attach(Shell& shell);
  // Start-up and the socket's service: the window hosts the engine.
  std::expected<void, std::string> host(Shell& shell);
  // The attached engine did not come back: takes the engine lock and hosts
  // the engine, unless another process holds the lock. On the link's
  // watcher thread.
  std::expected<TakeOver, std::string> take_over(Shell& shell);
  bool hide_on_close() const;
  void open_external(const std::string& url);
  void add_facilities();
  std::shared_ptr<Updater> updater();

  SetupOptions setup_;
  std::shared_ptr<Opener> opener_;
  std::function<Status(const std::string&)> open_mail_;
  std::function<std::string()> restart_;
  std::vector<std::string> arguments_;
  std::optional<UpdaterConfig> updater_config_;
  std::shared_ptr<http::HttpClient> updater_client_;
  std::mutex updater_mutex_;
  std::shared_ptr<Updater> updater_;
  // Its checks and downloads run on the dispatcher, which ~AppShell stops
  // and waits for before this goes.
  std::unique_ptr<UpdateFacilities> update_facilities_;
  std::filesystem::path attach_to_;
  std::chrono::nanoseconds engine_return_limit_ = kEngineReturnLimit;
  std::shared_ptr<Clock> engine_return_clock_;
  // The engine this window is a client of; null when it hosted its own
  // from the start.
  std::shared_ptr<AttachedEngine> engine_link_;
  // Set on the link's watcher thread by a take-over; read after the link
  // is closed (which waits for that thread).
  std::shared_ptr<EngineHost> engine_host_;
  ManagedState<AppState> slot_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Shell> shell_;
};

}  // namespace tessavon
