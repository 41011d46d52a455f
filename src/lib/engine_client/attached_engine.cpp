#include "lib/engine_client/attached_engine.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "lib/socket/rpc_wire.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kAttachedLogTarget = "tessavon_lib::attached_engine";

// The pause between two attempts grows to this: a restarting engine is
// found within half a second of listening, and the socket is not hammered.
constexpr std::chrono::milliseconds kFirstAttemptPause{20};
constexpr std::chrono::milliseconds kLongestAttemptPause{500};

// The number of the last event a subscription's answer ({"seq":N}) says
// was sent before it.
std::optional<std::uint64_t> subscribed_seq(const CommandReply& reply) {
  auto answer = nlohmann::json::parse(reply.json, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  auto seq = answer.find("seq");
  if (seq == answer.end() || !seq->is_number_unsigned()) return std::nullopt;
  return seq->get<std::uint64_t>();
}

std::string reply_text(const CommandReply& reply) {
  auto value = nlohmann::json::parse(reply.json, nullptr, false);
  return value.is_string() ? value.get<std::string>() : reply.json;
}

}  // namespace

AttachedEngine::AttachedEngine(AttachedEngineOptions options)
    : options_(std::move(options)), clock_(options_.clock ? options_.clock : system_clock()) {}

std::expected<std::unique_ptr<AttachedEngine>, std::string> AttachedEngine::attach(
    AttachedEngineOptions options) {
  std::unique_ptr<AttachedEngine> engine(new AttachedEngine(std::move(options)));
  auto linked = engine->link_once(std::nullopt, {});
  if (!linked) return std::unexpected(linked.error());
  return engine;
}

void AttachedEngine::start() {
  if (watcher_.joinable()) return;
  watcher_ = std::jthread([this](std::stop_token stop) { watch(std::move(stop)); });
}

AttachedEngine::~AttachedEngine() {
  close();
}

void AttachedEngine::close() {
  watcher_.request_stop();
  {
    // A subscription waiting for its answer ends with its connection; the
    // watcher checks for the stop under this lock before it waits.
    std::lock_guard lock(mutex_);
    if (trying_) trying_->close();
  }
  if (watcher_.joinable()) watcher_.join();
  std::shared_ptr<EngineConnection> last;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    last = std::move(connection_);
  }
  // Joins its reader, unless a call still running holds it.
  last.reset();
}

CommandReply AttachedEngine::call(std::string_view name, nlohmann::json args) {
  std::shared_ptr<EngineConnection> link;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    link = connection_;
    ended = ended_ || hosting_;
  }
  if (link) return link->call(name, std::move(args));
  return CommandReply::failure(ended ? kEngineConnectionLostText : kEngineRestartingText);
}

pid_t AttachedEngine::engine_pid() const {
  std::lock_guard lock(mutex_);
  return connection_ ? connection_->engine_pid() : 0;
}

bool AttachedEngine::hosting() const {
  std::lock_guard lock(mutex_);
  return hosting_;
}

EngineConnectionHandlers AttachedEngine::handlers(std::uint64_t generation) {
  EngineConnectionHandlers handlers;
  handlers.on_event = [this](EngineEvent event) { deliver(std::move(event)); };
  handlers.on_closed = [this, generation] {
    std::lock_guard lock(mutex_);
    // An attempt that failed, or a connection already replaced, says
    // nothing about the live one.
    if (generation != generation_) return;
    lost_ = true;
    changed_.notify_all();
  };
  return handlers;
}

void AttachedEngine::deliver(EngineEvent event) {
  std::lock_guard lock(events_mutex_);
  // The engine replays from the number asked for; one already handed on
  // (an answer and a replay crossing) is not handed on twice.
  if (event.event != kResyncEvent && event.seq != 0 && last_seq_ && event.seq <= *last_seq_) return;
  if (event.seq != 0) last_seq_ = event.seq;
  if (options_.on_event) options_.on_event(std::move(event));
}

std::expected<std::shared_ptr<EngineConnection>, std::string> AttachedEngine::link_once(
    std::optional<std::uint64_t> since, std::stop_token stop) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    lost_ = false;
  }
  auto connected = EngineConnection::connect(options_.socket_path, handlers(generation));
  if (!connected)
    return std::unexpected(
        fmt::format("Không kết nối được với dịch vụ Tessavon chạy nền: {}", connected.error()));
  std::shared_ptr<EngineConnection> link = std::move(*connected);
  {
    std::lock_guard lock(mutex_);
    if (stop.stop_requested()) return std::unexpected(std::string(kEngineConnectionLostText));
    trying_ = link;
  }
  CommandReply subscribed = link->subscribe(since);
  std::lock_guard lock(mutex_);
  trying_.reset();
  if (!subscribed.ok || lost_ || stop.stop_requested()) {
    lost_ = false;
    return std::unexpected(
        fmt::format("Dịch vụ Tessavon chạy nền không gửi sự kiện: {}", reply_text(subscribed)));
  }
  if (!since) {
    // The first subscription: the events missed during a later loss are
    // those after this number, even when none came meanwhile.
    std::lock_guard events(events_mutex_);
    if (!last_seq_) last_seq_ = subscribed_seq(subscribed);
  }
  connection_ = link;
  return link;
}

void AttachedEngine::watch(std::stop_token stop) {
  for (;;) {
    std::shared_ptr<EngineConnection> gone;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [this] { return lost_; })) return;
      gone = std::move(connection_);
    }
    // Its reader has ended; it is joined here, off that thread.
    gone.reset();
    log_warn(kAttachedLogTarget, "the engine at {} went away; connecting again",
             options_.socket_path.string());
    tell({EngineLinkChange::State::Lost, 0, {}});
    if (!come_back(stop)) return;
  }
}

bool AttachedEngine::come_back(std::stop_token stop) {
  for (;;) {
    const Clock::Instant deadline = clock_->now() + options_.return_limit;
    std::chrono::milliseconds pause = kFirstAttemptPause;
    for (;;) {
      if (stop.stop_requested()) return false;
      std::optional<std::uint64_t> since;
      {
        std::lock_guard events(events_mutex_);
        since = last_seq_;
      }
      // Without any number yet, from the first the engine still holds.
      if (auto linked = link_once(since.value_or(0), stop)) {
        const pid_t pid = (*linked)->engine_pid();
        log_info(kAttachedLogTarget, "attached again to the engine of pid {}", pid);
        tell({EngineLinkChange::State::Reconnected, pid, {}});
        return true;
      }
      if (clock_->now() >= deadline) break;
      if (!clock_->sleep_for(pause, stop)) return false;
      pause = std::min(pause * 2, kLongestAttemptPause);
    }
    if (!options_.take_over) {
      tell({EngineLinkChange::State::Failed, 0, "no engine came back"});
      return false;
    }
    auto taken = options_.take_over();
    if (!taken) {
      log_warn(kAttachedLogTarget, "the window could not start its own engine: {}", taken.error());
      {
        std::lock_guard lock(mutex_);
        ended_ = true;
      }
      tell({EngineLinkChange::State::Failed, 0, taken.error()});
      return false;
    }
    if (*taken == TakeOver::Hosted) {
      {
        std::lock_guard lock(mutex_);
        hosting_ = true;
      }
      log_info(kAttachedLogTarget, "no engine came back; this window hosts the engine");
      tell({EngineLinkChange::State::Hosting, 0, {}});
      return false;
    }
    // Another process took the lock first: its engine listens at once and
    // serves once started.
    log_info(kAttachedLogTarget, "another process holds the engine lock; waiting for it");
  }
}

void AttachedEngine::tell(const EngineLinkChange& change) {
  if (options_.on_change) options_.on_change(change);
}

}  // namespace tessavon
