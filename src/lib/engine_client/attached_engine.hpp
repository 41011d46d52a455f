// A window's link to the engine that runs in another process for its data
// folder, kept across that engine's restarts (an update, systemd, a crash).
//
// When the connection ends, calls answer kEngineRestartingText while a
// watcher thread connects again and subscribes from the last event taken, so
// every later event arrives once and those the engine no longer holds are
// replaced by its "engine:resync" notice. When no engine has come back
// within the limit, the owner is asked to take the data folder's engine lock
// and host the engine itself; when another process got the lock first, the
// link waits for that engine instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.hpp"
#include "commands/dispatcher.hpp"
#include "lib/socket/engine_connection.hpp"

namespace tessavon {

// What a call answers while the engine is away and the link is trying to
// reach it again.
inline constexpr std::string_view kEngineRestartingText =
    "Tessavon chạy nền đang khởi động lại; xin thử lại sau giây lát.";

// How long a lost engine is waited for before the window hosts its own: a
// restart takes seconds, a stop for good is taken as one after this.
inline constexpr std::chrono::seconds kEngineReturnLimit{60};

// What the owner's take-over did: it now hosts the engine, or another
// process holds the data folder's engine lock.
enum class TakeOver { Hosted, HeldElsewhere };

struct EngineLinkChange {
  enum class State { Lost, Reconnected, Hosting, Failed };
  State state = State::Lost;
  pid_t engine_pid = 0;  // Reconnected: the engine's process
  std::string reason;    // Failed: why the take-over did not happen
};

struct AttachedEngineOptions {
  std::filesystem::path socket_path;
  // Measures the limit and paces the attempts; null: the system clock.
  std::shared_ptr<Clock> clock;
  std::chrono::nanoseconds return_limit = kEngineReturnLimit;
  // The engine's events, in order, each once; on the connection's reader.
  std::function<void(EngineEvent)> on_event;
  // Each change of the link; on the watcher thread.
  std::function<void(const EngineLinkChange&)> on_change;
  // Called on the watcher thread when no engine came back within the limit:
  // takes the engine lock and starts the engine, or says who holds it. An
  // error ends the link (calls then answer kEngineConnectionLostText).
  std::function<std::expected<TakeOver, std::string>()> take_over;
};

class AttachedEngine {
 public:
  // Connects to the engine at options.socket_path and subscribes to its new
  // events; the error is a text for a person.
  static std::expected<std::unique_ptr<AttachedEngine>, std::string> attach(
      AttachedEngineOptions options);
  // Starts watching for the engine's loss; once, after whatever a take-over
  // replaces (the forwarding commands) is in place.
  void start();
  ~AttachedEngine();
  AttachedEngine(const AttachedEngine&) = delete;
  AttachedEngine& operator=(const AttachedEngine&) = delete;

  // One command of the engine, as EngineConnection::call; while the engine
  // is away, kEngineRestartingText.
  CommandReply call(std::string_view name, nlohmann::json args);

  // The connected engine's process; 0 while there is none.
  pid_t engine_pid() const;
  // Whether the owner took over the engine.
  bool hosting() const;

  // Stops the watcher (a take-over under way finishes first) and ends the
  // connection. Later calls answer kEngineConnectionLostText.
  void close();

 private:
  explicit AttachedEngine(AttachedEngineOptions options);
  EngineConnectionHandlers handlers(std::uint64_t generation);
  void deliver(EngineEvent event);
  // Connects and subscribes from the last event taken; the connection is
  // then the live one.
  std::expected<std::shared_ptr<EngineConnection>, std::string> link_once(
      std::optional<std::uint64_t> since, std::stop_token stop);
  void watch(std::stop_token stop);
  // After a loss: true once connected again; false when stopped, hosting
  // or failed.
  bool come_back(std::stop_token stop);
  void tell(const EngineLinkChange& change);

  AttachedEngineOptions options_;
  std::shared_ptr<Clock> clock_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::shared_ptr<EngineConnection> connection_;  // null while away
  std::shared_ptr<EngineConnection> trying_;      // being subscribed
  std::uint64_t generation_ = 0;                  // of the newest connection
  bool lost_ = false;
  bool hosting_ = false;
  bool ended_ = false;

  // Held while an event is handed on: numbers are compared and delivered
  // in one step.
  std::mutex events_mutex_;
  std::optional<std::uint64_t> last_seq_;

  std::jthread watcher_;
};

}  // namespace tessavon
