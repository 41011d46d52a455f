#include "lib/gtk/app_shell.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/logging.hpp"
#include "commands/command_table.hpp"
#include "commands/engine_methods.hpp"
#include "http_client/pool.hpp"
#include "lib/engine_client/engine_forwarding.hpp"
#include "lib/facilities/permissions.hpp"
#include "lib/facilities/update_facilities.hpp"
#include "platform/glib_handles.hpp"

#ifndef TESSAVON_UPDATE_PUBKEY
#error "TESSAVON_UPDATE_PUBKEY comes from the build"
#endif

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

Status launch_mail(const std::string& url) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) return {};
  glib::Error error(raw);
  return fail(AppError::io(
      LibraryError{"no program opened the mail address", {glib::message(error.get())}}));
}

std::string error_text(const Status& status) {
  return ipc_error_text(status.error());
}

}  // namespace

std::expected<std::unique_ptr<AppShell>, std::string> AppShell::create(const AppConfig& config,
                                                                       const AssetTable& assets,
                                                                       AppShellOptions options) {
  std::unique_ptr<AppShell> app(new AppShell());
  app->setup_ = std::move(options.setup);
  app->opener_ = app->setup_.opener ? app->setup_.opener : std::make_shared<DesktopOpener>();
  app->setup_.opener = app->opener_;
  app->open_mail_ = options.open_mail ? std::move(options.open_mail) : launch_mail;
  app->restart_ = std::move(options.restart);
  app->arguments_ = std::move(options.arguments);
  app->updater_client_ = std::move(options.updater_client);
  app->attach_to_ = std::move(options.attach_to);
  app->engine_host_ = std::move(options.engine_host);
  app->engine_return_limit_ = options.engine_return_limit;
  app->engine_return_clock_ = std::move(options.engine_return_clock);
  if (options.updater) {
    app->updater_config_ = std::move(options.updater);
  } else {
    UpdaterConfig updater;
    updater.endpoints = {std::string(config.update_endpoint)};
    updater.pubkey = TESSAVON_UPDATE_PUBKEY;
    updater.current_version = std::string(config.version);
    updater.executable = current_executable();
    app->updater_config_ = std::move(updater);
  }
  app->dispatcher_ = std::make_unique<Dispatcher>();
  register_commands(*app->dispatcher_, app->slot_);

  AppShell* self = app.get();
  ShellCallbacks callbacks;
  callbacks.on_started = [self](Shell& shell) { return self->start(shell); };
  callbacks.hide_on_close = [self] { return self->hide_on_close(); };
  // The tray's actions are pause_all and resume_all, through the dispatcher
  // so they reach the engine wherever it runs, and answer nobody: a failure
  // is dropped.
  callbacks.pause_all = [self] { self->dispatcher_->invoke("pause_all", {}, [](CommandReply) {}); };
  callbacks.resume_all = [self] {
    self->dispatcher_->invoke("resume_all", {}, [](CommandReply) {});
  };
  callbacks.open_external = [self](const std::string& url) { self->open_external(url); };

  auto shell = Shell::create(config, assets, *app->dispatcher_, std::move(callbacks),
                             std::move(options.shell));
  if (!shell) return std::unexpected(shell.error());
  app->shell_ = std::move(*shell);
  app->add_facilities();
  return app;
}

AppShell::~AppShell() {
  // The engine emits into the shell and sets its tooltip from its own
  // threads: it must be gone before the shell. It goes with the last
  // reference to the state, which running commands may hold until the
  // dispatcher has waited for them. The socket's clients go first. An
  // engine this window is a client of sends into the shell from its
  // connection's reader, which ends with the last command holding the
  // connection.
  if (engine_link_) engine_link_->close();
  if (engine_host_) engine_host_->stop_serving();
  engine_link_.reset();
  slot_.manage(nullptr);
  dispatcher_.reset();
  shell_.reset();
}

int AppShell::run() {
  const int code = shell_->run();
  // The process ends right after, without tearing down: the socket's
  // clients and its file go now, once a take-over under way has finished.
  if (engine_link_) engine_link_->close();
  if (engine_host_) engine_host_->stop_serving();
  return code;
}

std::expected<void, std::string> AppShell::start(Shell& shell) {
  if (!attach_to_.empty()) return attach(shell);
  if (auto hosted = host(shell); !hosted) return hosted;
  if (on_ready) on_ready(*this);
  return {};
}

std::expected<void, std::string> AppShell::host(Shell& shell) {
  SetupOptions options = setup_;
  options.events = std::make_shared<ShellSink>(shell);
  if (engine_host_) options.events = engine_host_->event_hub(options.events);
  options.set_tooltip = [&shell](const std::string& text) { shell.set_tray_tooltip(text); };
  auto state = setup_app(std::move(options), slot_);
  if (!state) return std::unexpected(state.error());
  if (engine_host_) engine_host_->serve(*dispatcher_, RpcServerOptions{.host = "window"});
  return {};
}

std::expected<TakeOver, std::string> AppShell::take_over(Shell& shell) {
  // The lock first: two engines on one database would lose data.
  auto claimed = EngineHost::claim(setup_.data_dir);
  if (!claimed) {
    if (claimed.error().held) return TakeOver::HeldElsewhere;
    return std::unexpected(claimed.error().text);
  }
  engine_host_ = std::move(*claimed);
  if (auto hosted = host(shell); !hosted) {
    // The lock goes back: a daemon started by hand may still run the engine.
    engine_host_.reset();
    return std::unexpected(hosted.error());
  }
  // The forwarding calls give way to the table's own commands; engine_info,
  // which only an engine in another process answers, keeps answering an
  // error from the link that has ended.
  register_commands(*dispatcher_, slot_);
  return TakeOver::Hosted;
}

std::expected<void, std::string> AppShell::attach(Shell& shell) {
  AttachedEngineOptions options;
  options.socket_path = attach_to_;
  options.clock = engine_return_clock_;
  options.return_limit = engine_return_limit_;
  options.on_event = [&shell](EngineEvent event) {
    shell.emit(event.event, std::move(event.payload_json));
  };
  const auto limit_seconds = std::chrono::ceil<std::chrono::seconds>(engine_return_limit_).count();
  options.on_change = [&shell, limit_seconds](const EngineLinkChange& change) {
    nlohmann::json payload;
    switch (change.state) {
      case EngineLinkChange::State::Lost:
        payload = {{"state", "lost"}, {"limitSeconds", limit_seconds}};
        break;
      case EngineLinkChange::State::Reconnected:
        payload = {{"state", "reconnected"}, {"pid", change.engine_pid}};
        break;
      case EngineLinkChange::State::Hosting:
        payload = {{"state", "hosting"}};
        break;
      case EngineLinkChange::State::Failed:
        payload = {{"state", "failed"}, {"reason", change.reason}};
        break;
    }
    shell.emit(kEngineLinkEvent,
               payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  options.take_over = [this, &shell] { return take_over(shell); };
  auto engine = AttachedEngine::attach(std::move(options));
  if (!engine) return std::unexpected(engine.error());
  std::shared_ptr<AttachedEngine> link = std::move(*engine);
  forward_commands(*dispatcher_, link);
  log_info(kLogTarget, "attached to the engine of pid {} at {}", link->engine_pid(),
           attach_to_.string());
  engine_link_ = std::move(link);
  engine_link_->start();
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
    if (auto opened = open_mail_(url); !opened)
      log_warn(kLogTarget, "no program opened a mail or telephone link: {}", error_text(opened));
    return;
  }
  // Opening may wait for the desktop; the main thread must not.
  dispatcher_->spawn([opener = opener_, url] {
    if (auto opened = opener->open_url(url); !opened)
      log_warn(kLogTarget, "a link could not be opened: {}", opened.error().message());
  });
}

std::shared_ptr<Updater> AppShell::updater() {
  std::lock_guard lock(updater_mutex_);
  if (updater_) return updater_;
  auto client = updater_client_;
  if (!client) {
    auto state = slot_.get();
    if (!state) return nullptr;
    client = http::primary_client(state->drive.clients);
  }
  updater_ = std::make_shared<Updater>(*updater_config_, std::move(client));
  return updater_;
}

void AppShell::add_facilities() {
  Facilities& f = shell_->facilities();

  // Only https and mailto addresses open; the page never passes addresses
  // made from data (file names, Drive texts) here.
  f.add("plugin:opener|open_url", [this](const nlohmann::json& args, Responder reply) {
    auto url = text_argument(args, "url");
    if (!url || !opener_scope_allows(*url))
      return reply(facility_error("the address is outside the opener's scope"));
    dispatcher_->spawn([this, url = *url, reply = std::move(reply)]() mutable {
      Status opened = url.starts_with("mailto:") || url.starts_with("MAILTO:")
                          ? open_mail_(url)
                          : opener_->open_url(url);
      reply(opened ? CommandReply::success(nullptr) : facility_error(error_text(opened)));
    });
  });
  f.add("plugin:opener|reveal_item_in_dir", [this](const nlohmann::json& args, Responder reply) {
    auto path = text_argument(args, "path");
    if (!path || path->empty()) return reply(facility_error("reveal needs a path"));
    dispatcher_->spawn([this, path = *path, reply = std::move(reply)]() mutable {
      Status shown = opener_->reveal(path);
      reply(shown ? CommandReply::success(nullptr) : facility_error(error_text(shown)));
    });
  });

  f.add("plugin:process|restart", [this](const nlohmann::json&, Responder reply) {
    std::string why;
    if (restart_) {
      why = restart_();
    } else {
      // The file the process started from, which an installed update has
      // replaced; /proc/self/exe would start the old, unlinked one.
      const std::string program = current_executable().string();
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (auto& a : arguments_) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      why = std::string("the program could not be started again: ") + std::strerror(errno);
    }
    reply(facility_error(why));
  });
  f.add("plugin:process|exit", [this](const nlohmann::json& args, Responder reply) {
    const auto code = integer_argument(args, "code").value_or(0);
    shell_->request_exit(static_cast<int>(code));
    reply(CommandReply::success(nullptr));
  });

  Shell* shell = shell_.get();
  update_facilities_ = std::make_unique<UpdateFacilities>(
      *dispatcher_, [this] { return updater(); },
      [shell](long long channel, std::string message) {
        shell->send_channel(channel, std::move(message));
      });
  update_facilities_->add_to(f);
}

}  // namespace tessavon
