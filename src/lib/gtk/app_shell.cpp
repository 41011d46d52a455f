#include "lib/gtk/app_shell.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gio/gio.h>

#include "base/logging.hpp"
#include "commands/command_table.hpp"
#include "http_client/pool.hpp"
#include "lib/permissions.hpp"
#include "platform/glib_handles.hpp"

#ifndef TESSAVON_UPDATE_PUBKEY
#error "TESSAVON_UPDATE_PUBKEY comes from the build"
#endif

namespace tessavon {

namespace {

constexpr std::string_view kLogTarget = "tessavon_lib::shell";

using nlohmann::ordered_json;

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

std::string dump(const ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string error_text(const Status& status) {
  return ipc_error_text(status.error());
}

std::optional<long long> integer_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ordered_json update_json(long long rid, const UpdateInfo& u) {
  ordered_json j;
  j["rid"] = rid;
  j["currentVersion"] = u.current_version;
  j["version"] = u.version;
  j["date"] = u.date ? ordered_json(*u.date) : ordered_json(nullptr);
  j["body"] = u.body ? ordered_json(*u.body) : ordered_json(nullptr);
  return j;
}

ordered_json channel_message(std::string_view event, ordered_json data) {
  ordered_json m;
  m["event"] = event;
  if (!data.is_null()) m["data"] = std::move(data);
  return m;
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
  app->add_facilities();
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
    auto url = text_arg(args, "url");
    if (!url || !opener_scope_allows(*url))
      return reply(facility_error("the address is outside the opener's scope"));
    dispatcher_->spawn([this, url = *url, reply = std::move(reply)] {
      Status opened = url.starts_with("mailto:") || url.starts_with("MAILTO:")
                          ? open_mail_(url)
                          : opener_->open_url(url);
      reply(opened ? CommandReply::success(nullptr) : facility_error(error_text(opened)));
    });
  });
  f.add("plugin:opener|reveal_item_in_dir", [this](const nlohmann::json& args, Responder reply) {
    auto path = text_arg(args, "path");
    if (!path || path->empty()) return reply(facility_error("reveal needs a path"));
    dispatcher_->spawn([this, path = *path, reply = std::move(reply)] {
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
    const auto code = integer_arg(args, "code").value_or(0);
    shell_->request_exit(static_cast<int>(code));
    reply(CommandReply::success(nullptr));
  });

  f.add("plugin:updater|check", [this](const nlohmann::json&, Responder reply) {
    dispatcher_->spawn([this, reply = std::move(reply)] {
      auto up = updater();
      if (!up) return reply(facility_error("the application is not started yet"));
      auto found = up->check();
      if (!found) return reply(facility_error(found.error()));
      if (!*found) return reply(CommandReply::success(nullptr));
      std::lock_guard lock(updates_mutex_);
      const long long rid = next_update_++;
      updates_[rid] = **found;
      reply(CommandReply::success(update_json(rid, **found)));
    });
  });
  f.add("plugin:updater|download_and_install", [this](const nlohmann::json& args, Responder reply) {
    const auto rid = integer_arg(args, "rid");
    const auto channel = integer_arg(args, "onEvent");
    std::optional<UpdateInfo> update;
    {
      std::lock_guard lock(updates_mutex_);
      if (rid)
        if (auto it = updates_.find(*rid); it != updates_.end()) update = it->second;
    }
    if (!update) return reply(facility_error("no update with this id was found"));
    dispatcher_->spawn([this, update = *update, channel, reply = std::move(reply)] {
      auto up = updater();
      if (!up) return reply(facility_error("the application is not started yet"));
      Shell* shell = shell_.get();
      auto send = [shell, channel](std::string_view event, ordered_json data) {
        if (channel) shell->send_channel(*channel, dump(channel_message(event, std::move(data))));
      };
      DownloadProgress progress;
      progress.started = [&](std::optional<std::uint64_t> length) {
        ordered_json data;
        data["contentLength"] = length ? ordered_json(*length) : ordered_json(nullptr);
        send("Started", std::move(data));
      };
      progress.chunk = [&](std::uint64_t n) {
        ordered_json data;
        data["chunkLength"] = n;
        send("Progress", std::move(data));
      };
      progress.finished = [&] { send("Finished", nullptr); };
      auto installed = up->download_and_install(update, progress);
      if (!installed) return reply(facility_error(installed.error()));
      log_info(kLogTarget, "installed version {}; a restart starts it", update.version);
      reply(CommandReply::success(nullptr));
    });
  });
  f.add("plugin:resources|close", [this](const nlohmann::json& args, Responder reply) {
    if (auto rid = integer_arg(args, "rid")) {
      std::lock_guard lock(updates_mutex_);
      updates_.erase(*rid);
    }
    reply(CommandReply::success(nullptr));
  });
}

}  // namespace tessavon
