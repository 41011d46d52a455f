#include "lib/daemon/daemon.hpp"

#include <pthread.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/read_file.hpp"
#include "commands/command_table.hpp"
#include "lib/command_line.hpp"
#include "lib/daemon/daemon_options.hpp"
#include "lib/engine_host.hpp"
#include "lib/process_exit.hpp"
#include "lib/web/web_options.hpp"
#include "platform/known_folders.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kDaemonLog = "tessavon_lib::daemon";
// How long running transfers and commands get to stop; past it the process
// ends anyway (the rows come back paused all the same, the downloads' last
// checkpoints at most a second behind).
constexpr auto kStopDeadline = std::chrono::seconds(20);

constexpr std::string_view kPausedOption = "--paused";

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Drops the engine as the window's close does: the state first, then the
// dispatcher, which waits for the commands still running; the engine's end
// pauses the running jobs and joins them. Past kStopDeadline the process
// ends at once.
void stop_engine(ManagedState<AppState>* slot, std::shared_ptr<AppState> state,
                 Dispatcher* dispatcher) {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::jthread stopper([&, state = std::move(state)]() mutable {
    slot->manage(nullptr);
    state.reset();
    delete dispatcher;
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!cv.wait_for(lock, kStopDeadline, [&] { return done; })) {
    log_warn(kDaemonLog, "transfers did not stop within {} s; ending anyway",
             kStopDeadline.count());
    end_process(0);
  }
}

// Starts the HTTP listener beside the socket; a listener that cannot start
// stops the daemon (an owner who asked for it expects it).
Result<std::unique_ptr<WebListener>> start_web(WebListenerOptions web, EngineHost& host,
                                               Dispatcher& dispatcher, pid_t self) {
  const bool loopback = is_loopback_address(web.address);
  const bool tls = !web.tls_cert.empty();
  web.host = "daemon";
  web.data_dir = host.data_dir();
  web.on_stop = [self] { ::kill(self, SIGTERM); };
  web.page_policy = std::string(kBrowserPagePolicy);
  const std::string address = web.address;
  auto listener =
      WebListener::start(dispatcher, host.event_hub(nullptr),
                         std::make_shared<AccessTokenFile>(host.data_dir()), std::move(web));
  if (!listener) return listener;
  const std::string shown = address.find(':') != std::string::npos
                                ? fmt::format("[{}]:{}", address, (*listener)->port())
                                : fmt::format("{}:{}", address, (*listener)->port());
  log_info(kDaemonLog, "web: listening on {}://{}", tls ? "https" : "http", shown);
  if (!loopback && !tls) {
    std::fprintf(stderr,
                 "Cảnh báo: giao diện web nghe trên %s mà không có TLS: mã truy cập, cookie và "
                 "hàng đợi đi qua mạng ở dạng rõ. Hãy dùng --tls-cert/--tls-key, hoặc đặt nó sau "
                 "một reverse proxy có TLS (Caddy) và chỉ nghe trên 127.0.0.1.\n",
                 shown.c_str());
  }
  return listener;
}

// The command line's options over those of the data folder's daemon.conf
// (none when the file does not exist).
std::expected<std::vector<DaemonArg>, std::string> with_daemon_conf(
    const std::vector<DaemonArg>& command_line) {
  std::filesystem::path data_dir;
  if (auto named = daemon_arg(command_line, "data-dir")) {
    std::error_code ec;
    data_dir = std::filesystem::absolute(*named, ec);
    if (ec) return std::unexpected("--data-dir: " + ec.message());
  } else if (auto own = app_data_dir()) {
    data_dir = *own;
  } else {
    return command_line;  // start-up says why there is no data folder
  }
  const auto conf = data_dir / kDaemonConfName;
  std::error_code ec;
  const auto kind = std::filesystem::status(conf, ec).type();
  if (kind == std::filesystem::file_type::not_found) return command_line;
  // A folder (or anything else) by that name is not a file the owner wrote;
  // reading it would only say "Is a directory".
  if (!ec && kind != std::filesystem::file_type::regular)
    return std::unexpected(fmt::format(fmt::runtime(kDaemonConfNotAFileText), conf.string()));
  auto text = read_whole_file(conf);
  if (!text) return std::unexpected(fmt::format("{}: {}", conf.string(), text.error().message()));
  auto from_file = read_daemon_conf(*text);
  if (!from_file) return std::unexpected(from_file.error());
  return merge_daemon_args(*from_file, command_line);
}

}  // namespace

int run_daemon(SetupOptions options, std::optional<WebListenerOptions> web) {
  // Taken by sigwait below; every thread started from here on inherits the
  // mask, so no other thread is interrupted by them.
  const sigset_t stops = stop_signals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // A terminal that closes does not stop a daemon started from it.
  std::signal(SIGHUP, SIG_IGN);

  auto data_dir = prepare_data_dir(options);
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    return 1;
  }
  options.data_dir = *data_dir;
  auto claimed = EngineHost::claim(*data_dir);
  if (!claimed) {
    std::fprintf(stderr, "%s\n", claimed.error().text.c_str());
    return claimed.error().held ? kEngineRunningExitCode : 1;
  }
  std::unique_ptr<EngineHost> host = std::move(*claimed);
  // A daemon nobody can reach has no use.
  if (host->listen_error()) {
    std::fprintf(stderr, "%s\n", host->listen_error()->c_str());
    return 1;
  }

  auto* dispatcher = new Dispatcher();
  auto* slot = new ManagedState<AppState>();
  register_commands(*dispatcher, *slot);
  options.events = host->event_hub(std::make_shared<NullEventSink>());
  use_desktop_services(options);
  auto state = setup_app(std::move(options), *slot);
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return 1;
  }

  const pid_t self = ::getpid();
  host->serve(*dispatcher, RpcServerOptions{
                               .host = "daemon",
                               .data_dir = host->data_dir(),
                               // As SIGTERM does; sigwait takes it.
                               .on_stop = [self] { ::kill(self, SIGTERM); },
                           });
  const std::string status =
      fmt::format("READY=1\nMAINPID={}\nSTATUS=Serving {}", self, host->socket_path().string());
  std::unique_ptr<WebListener> listener;
  if (web) {
    auto started = start_web(std::move(*web), *host, *dispatcher, self);
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().message().c_str());
      host->stop_serving();
      stop_engine(slot, std::move(*state), dispatcher);
      return 1;
    }
    listener = std::move(*started);
  }
  sd_notify(0, status.c_str());
  log_info(kDaemonLog, "ready: pid {}, socket {}", self, host->socket_path().string());

  int taken = 0;
  while (sigwait(&stops, &taken) != 0) {
  }
  sd_notify(0, "STOPPING=1");
  log_info(kDaemonLog, "stopping (signal {})", taken);
  listener.reset();
  host->stop_serving();
  stop_engine(slot, std::move(*state), dispatcher);
  log_info(kDaemonLog, "stopped");
  return 0;
}

int daemon_main(int argc, char** argv, const AssetTable* page) {
  init_logging(stderr);
  const std::string program = argc > 0 ? argv[0] : "tessavon-daemon";
  const std::vector<std::string> given(argv + std::min(argc, 1), argv + argc);
  auto usage_error = [&](const std::string& text) {
    std::fprintf(stderr, "%s: %s\n(xem %s --help)\n", program.c_str(), text.c_str(),
                 program.c_str());
    return 2;
  };
  auto command_line = read_daemon_argv(given);
  if (!command_line) return usage_error(command_line.error());
  if (command_line->help) {
    std::fputs(daemon_usage(program).c_str(), stdout);
    return 0;
  }
  auto options = with_daemon_conf(command_line->args);
  if (!options) return usage_error(options.error());
  auto split = split_web_options(daemon_argv(program, *options));
  if (!split) return usage_error(split.error().message());
  // --paused: the tasks the last stop interrupted stay held instead of going
  // on; the daemon's own flag beside the engine's options.
  const auto held = std::erase(split->rest, std::string(kPausedOption));
  std::vector<char*> rest;
  for (auto& a : split->rest) rest.push_back(a.data());
  rest.push_back(nullptr);
  auto parsed = parse_command_line(static_cast<int>(split->rest.size()), rest.data());
  if (!parsed) return usage_error(parsed.error());
  if (!*parsed) {
    std::fputs(daemon_usage(program).c_str(), stdout);
    return 0;
  }
  if (split->web) split->web->assets = page;
  (*parsed)->interrupted = held > 0 ? InterruptedTasks::Held : InterruptedTasks::Resume;
  return run_daemon(std::move(**parsed), std::move(split->web));
}

}  // namespace tessavon
