#include "lib/daemon.hpp"

#include <pthread.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "commands/command_table.hpp"
#include "lib/command_line.hpp"
#include "lib/engine_host.hpp"
#include "lib/process_exit.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kLogTarget = "tessavon_lib::daemon";
// How long running transfers and commands get to stop; past it the process
// ends anyway (the rows come back paused all the same, the downloads' last
// checkpoints at most a second behind).
constexpr auto kStopDeadline = std::chrono::seconds(20);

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
    log_warn(kLogTarget, "transfers did not stop within {} s; ending anyway",
             kStopDeadline.count());
    end_process(0);
  }
}

}  // namespace

int run_daemon(SetupOptions options) {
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
  sd_notify(0, status.c_str());
  log_info(kLogTarget, "ready: pid {}, socket {}", self, host->socket_path().string());

  int taken = 0;
  while (sigwait(&stops, &taken) != 0) {
  }
  sd_notify(0, "STOPPING=1");
  log_info(kLogTarget, "stopping (signal {})", taken);
  host->stop_serving();
  stop_engine(slot, std::move(*state), dispatcher);
  log_info(kLogTarget, "stopped");
  return 0;
}

int daemon_main(int argc, char** argv) {
  init_logging(stderr);
  const std::string program = argc > 0 ? argv[0] : "tessavon-daemon";
  auto parsed = parse_command_line(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error().c_str(),
                 usage_text(program).c_str());
    return 2;
  }
  if (!*parsed) {
    std::fputs(usage_text(program).c_str(), stdout);
    return 0;
  }
  return run_daemon(std::move(**parsed));
}

}  // namespace tessavon
