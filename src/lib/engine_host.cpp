/*
 * Claims a data folder's engine: the lock is taken first and alone decides success, then the
 * engine socket is listened on, with a failure there kept in listen_error_ and logged. serve hands
 * the listener, dispatcher and event hub to an RpcServer, and stop_serving, also run by the
 * destructor, drops both and unlinks the socket file.
 */
#include "lib/engine_host.hpp"

#include <unistd.h>

#include "base/logging.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/unix_socket.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kEngineHostLog = "tessavon_lib::rpc";

}  // namespace

std::expected<std::unique_ptr<EngineHost>, EngineLockError> EngineHost::claim(
    const std::filesystem::path& data_dir) {
  auto lock = acquire_engine_lock(data_dir);
  if (!lock) return std::unexpected(std::move(lock).error());
  std::unique_ptr<EngineHost> host(new EngineHost());
  host->lock_ = std::move(*lock);
  host->data_dir_ = data_dir;
  auto path = engine_socket_path(data_dir);
  if (!path) {
    host->listen_error_ = path.error();
  } else {
    host->socket_path_ = *path;
    auto listener = listen_unix_socket(*path);
    if (listener)
      host->listener_ = std::move(*listener);
    else
      host->listen_error_ = listener.error();
  }
  if (host->listen_error_)
    log_warn(kEngineHostLog, "the engine has no socket: {}", *host->listen_error_);
  return host;
}

EngineHost::~EngineHost() {
  stop_serving();
}

std::shared_ptr<EventHub> EngineHost::event_hub(std::shared_ptr<EventSink> own) {
  // Made on the first call only; a later `own` is ignored and the same hub is returned.
  if (!hub_) hub_ = std::make_shared<EventHub>(std::move(own), first_event_seq_now());
  return hub_;
}

void EngineHost::serve(Dispatcher& dispatcher, RpcServerOptions options) {
  // Without a listener, or when already serving, this does nothing; the listener is moved into the
  // server, so a second call finds it empty.
  if (!listener_ || server_) return;
  if (options.data_dir.empty()) options.data_dir = data_dir_;
  server_ =
      std::make_unique<RpcServer>(std::move(listener_), dispatcher,
                                  event_hub(std::make_shared<NullEventSink>()), std::move(options));
  log_info(kEngineHostLog, "serving the engine on {}", socket_path_.string());
}

void EngineHost::stop_serving() {
  const bool had_socket = server_ || listener_;
  server_.reset();
  listener_ = UniqueFd();
  // Still ours while the lock is held: a later engine would remove it anyway.
  if (had_socket && !socket_path_.empty()) ::unlink(socket_path_.c_str());
}

}  // namespace tessavon
