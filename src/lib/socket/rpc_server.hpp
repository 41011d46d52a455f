// The engine's socket: answers the wire of lib/socket/rpc_wire.hpp for the
// processes of the engine's own user. One thread does all the socket work
// without ever blocking on a client: commands run on the dispatcher's
// workers, whose answers come back through a mailbox, and events are pulled
// from the hub's ring. What a client may cost is bounded: the length of a
// line, the number of clients, the requests it has running at once (reading
// from it waits while it has that many) and the bytes waiting to be sent to
// it; a client past the last bound (one that does not read) is dropped. The
// bytes of unfinished lines are bounded for all clients together as well, and
// when the table is full an idle client makes room for a new one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/socket/request_executor.hpp"
#include "lib/socket/rpc_wire.hpp"

namespace tessavon {

struct RpcServerOptions {
  std::size_t max_line = kMaxRpcLine;
  std::size_t max_clients = 128;
  std::size_t max_running = 32;                // requests of one client at once
  std::size_t max_backlog = 16 * 1024 * 1024;  // bytes not yet taken by a client
  // Bytes of unfinished lines held for all clients together: the per-line
  // bound times the table would be half a gigabyte.
  std::size_t max_held = 64 * 1024 * 1024;
  // How long a client must have sent nothing before it may make room for a
  // new one when the table is full.
  std::chrono::nanoseconds idle_after = std::chrono::seconds(30);
  std::shared_ptr<Clock> clock = system_clock();
  uid_t owner = static_cast<uid_t>(-1);  // -1: this process's user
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
  // Bytes of unfinished lines held now, all clients together.
  std::size_t held_bytes() const { return held_.load(); }
  // Idle clients closed so far to make room for a new one.
  std::uint64_t idle_closed_count() const { return idle_closed_.load(); }

 private:
  struct Loop;
  std::shared_ptr<Loop> loop_;
  std::atomic<std::size_t> clients_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::size_t> held_{0};
  std::atomic<std::uint64_t> idle_closed_{0};
  std::jthread thread_;
};

}  // namespace tessavon
