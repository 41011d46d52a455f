#include "lib/gtk/app_shell.hpp"

#include <gio/gio.h>

#include "base/logging.hpp"
#include "commands/command_table.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kLogTarget = "tessavon_lib::shell";

// The engine's events go into the page. Shell::emit may be called from any
// thread; the shell outlives the engine (see ~AppShell).
class ShellSink final : public EventSink {
 public:
  explicit ShellSink(Shell& shell) : shell_(shell) {}
  void emit(std::string_view event, std::string payload_json) override {
    shell_.emit(event, std::move(payload_json));
  }

 private:
  Shell& shell_;
};

}  // namespace

std::expected<std::unique_ptr<AppShell>, std::string> AppShell::create(const AppConfig& config,
                                                                       const AssetTable& assets,
                                                                       AppShellOptions options) {
  std::unique_ptr<AppShell> app(new AppShell());
  app->setup_ = std::move(options.setup);
  app->opener_ = app->setup_.opener ? app->setup_.opener : std::make_shared<DesktopOpener>();
  app->setup_.opener = app->opener_;
  app->dispatcher_ = std::make_unique<Dispatcher>();
  register_commands(*app->dispatcher_, app->slot_);

  AppShell* self = app.get();
  ShellCallbacks callbacks;
  callbacks.on_started = [self](Shell& shell) { return self->start(shell); };
  callbacks.hide_on_close = [self] { return self->hide_on_close(); };
  // The tray's actions do what pause_all and resume_all do, and answer
  // nobody: a failure is dropped.
  callbacks.pause_all = [self] {
    if (auto state = self->slot_.get()) (void)state->engine->pause_all_tasks();
  };
  callbacks.resume_all = [self] {
    if (auto state = self->slot_.get()) (void)state->engine->requeue_tasks(TransferStatus::Paused);
  };
  callbacks.open_external = [self](const std::string& url) { self->open_external(url); };

  auto shell = Shell::create(config, assets, *app->dispatcher_, std::move(callbacks),
                             std::move(options.shell));
  if (!shell) return std::unexpected(shell.error());
  app->shell_ = std::move(*shell);
  return app;
}

AppShell::~AppShell() {
  // The engine emits into the shell and sets its tooltip from its own
  // threads: it must be gone before the shell. It goes with the last
  // reference to the state, which running commands may hold until the
  // dispatcher has waited for them.
  slot_.manage(nullptr);
  dispatcher_.reset();
  shell_.reset();
}

int AppShell::run() {
  return shell_->run();
}

std::expected<void, std::string> AppShell::start(Shell& shell) {
  SetupOptions options = setup_;
  options.events = std::make_shared<ShellSink>(shell);
  options.set_tooltip = [&shell](const std::string& text) { shell.set_tray_tooltip(text); };
  auto state = setup_app(std::move(options), slot_);
  if (!state) return std::unexpected(state.error());
  if (on_ready) on_ready(*this);
  return {};
}

bool AppShell::hide_on_close() const {
  auto state = slot_.get();
  if (!state) return false;
  // Must not wait on the main thread: while the settings are being written
  // the window hides, whatever the new value.
  auto settings = state->engine->settings_if_idle();
  return settings ? settings->minimizeToTray : true;
}

void AppShell::open_external(const std::string& url) {
  if (url.starts_with("mailto:") || url.starts_with("tel:")) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      log_warn(kLogTarget, "no program opened a mail or telephone link: {}",
               error ? error->message : "unknown error");
      if (error) g_error_free(error);
    }
    return;
  }
  // Opening may wait for the desktop; the main thread must not.
  dispatcher_->spawn([opener = opener_, url] {
    if (auto opened = opener->open_url(url); !opened)
      log_warn(kLogTarget, "a link could not be opened: {}", opened.error().message());
  });
}

}  // namespace tessavon
