// What a process does to own the engine of a data folder: take the folder's
// engine lock before anything opens the database, listen on the engine's
// socket at once (clients that come during start-up wait in the socket's
// queue), and serve the wire once the commands can run. The window, the
// bridge and the daemon each do it; a process that finds the lock held must
// not open the database (the daemon and the bridge stop with the lock's
// message; the window attaches to the running engine instead).
//
//   auto host = EngineHost::claim(data_dir);        // before setup_app
//   auto hub = host->event_hub(own_sink);           // setup's event sink
//   ... setup_app(...) ...
//   host->serve(dispatcher, {.host = "bridge"});
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/event_sink.hpp"
#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/socket/rpc_server.hpp"
#include "platform/engine_lock.hpp"

namespace tessavon {

// The exit code of a daemon or bridge that found another engine running for
// its data folder.
inline constexpr int kEngineRunningExitCode = 6;

class EngineHost {
 public:
  // Takes the lock of `data_dir` (prepared: it exists and is private) and
  // listens on its socket. Only the lock decides: a socket that cannot be
  // made leaves the engine without one (listen_error() says why).
  static std::expected<std::unique_ptr<EngineHost>, EngineLockError> claim(
      const std::filesystem::path& data_dir);
  // Stops serving and removes the socket file.
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // The sink to give start-up: `own` gets every event as before, and the
  // socket's clients get them too. Made once; later calls answer the same.
  std::shared_ptr<EventHub> event_hub(std::shared_ptr<EventSink> own);

  // Starts answering on the socket (nothing happens without one).
  void serve(Dispatcher& dispatcher, RpcServerOptions options);
  // Stops answering and removes the socket file, keeping the lock.
  void stop_serving();

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }
  const std::optional<std::string>& listen_error() const { return listen_error_; }
  RpcServer* server() const { return server_.get(); }

 private:
  EngineHost() = default;

  EngineLock lock_;
  std::filesystem::path data_dir_;
  std::filesystem::path socket_path_;
  std::optional<std::string> listen_error_;
  UniqueFd listener_;
  std::shared_ptr<EventHub> hub_;
  std::unique_ptr<RpcServer> server_;
};

}  // namespace tessavon
