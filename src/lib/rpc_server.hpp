// The engine's socket: answers the wire of lib/rpc_wire.hpp for the
// processes of the engine's own user. One thread does all the socket work
// without ever blocking on a client: commands run on the dispatcher's
// workers, whose answers come back through a mailbox, and events are pulled
// from the hub's ring. What a client may cost is bounded: the length of a
// line, the number of clients, the requests it has running at once (reading
// from it waits while it has that many) and the bytes waiting to be sent to
// it; a client past the last bound (one that does not read) is dropped.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"
#include "lib/event_hub.hpp"
#include "lib/rpc_wire.hpp"

namespace tessavon {

struct RpcServerOptions {
  std::size_t max_line = kMaxRpcLine;
  std::size_t max_clients = 128;
  std::size_t max_running = 32;                // requests of one client at once
  std::size_t max_backlog = 16 * 1024 * 1024;  // bytes not yet taken by a client
  uid_t owner = static_cast<uid_t>(-1);        // -1: this process's user
  // What engine_info answers.
  std::string host = "bridge";
  std::filesystem::path data_dir;
  // The answer to stop_engine; empty: this host cannot be stopped that way.
  std::function<void()> on_stop;
};

class RpcServer {
 public:
  // Serves on `listener` (a listening, non-blocking socket) from now on.
  RpcServer(UniqueFd listener, Dispatcher& dispatcher, std::shared_ptr<EventHub> events,
            RpcServerOptions options = {});
  // Closes every connection; answers still running are dropped.
  ~RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  std::size_t client_count() const { return clients_.load(); }
  // Connections dropped so far for breaking a bound or for garbage.
  std::uint64_t dropped_count() const { return dropped_.load(); }

 private:
  struct Loop;
  std::shared_ptr<Loop> loop_;
  std::atomic<std::size_t> clients_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::jthread thread_;
};

}  // namespace tessavon
