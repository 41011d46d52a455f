/*
 * Wraps one engine connection for one verb. open links through link_engine with handlers that push
 * events into a mutex-guarded deque and mark closure, and next_event takes them off that deque on
 * the caller's thread, waiting on the condition variable. call, invoke and subscribe go through
 * refusal first, so only commands the verb's row declares reach the connection. reconnect drops
 * the old connection, links again without starting an engine, and subscribes from last_seq_, which
 * next_event records. The free functions turn a failed reply into a stderr line and an exit code.
 */
#include "lib/cli/engine_session.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

EngineConnectionHandlers EngineSession::handlers() {
  EngineConnectionHandlers handlers;
  // Runs on the connection's reader thread; the lambdas capture this, and connection_ is declared
  // after mutex_ and events_, so it is destroyed before them.
  handlers.on_event = [this](EngineEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  };
  handlers.on_closed = [this] {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  };
  return handlers;
}

std::expected<std::unique_ptr<EngineSession>, LinkFailure> EngineSession::open(
    const GlobalOptions& options, const Verb& verb) {
  // The constructor is private, so the session is built with new rather than std::make_unique.
  std::unique_ptr<EngineSession> session(new EngineSession());
  session->options_ = options;
  session->verb_ = &verb;
  // Handlers are bound before the connection exists, so an event arriving right after connecting
  // already lands in events_.
  auto linked = link_engine(options, verb.start, session->handlers());
  if (!linked) return std::unexpected(std::move(linked).error());
  session->connection_ = std::move(*linked);
  return session;
}

std::optional<CommandReply> EngineSession::refusal(EngineCommand command) const {
  if (verb_->commands.declares(command)) return std::nullopt;
  CommandReply refused;
  refused.ok = false;
  // The refusal is a JSON string, the same shape as an engine's error answer, so reply_error_text
  // and report_failure read it like any other failure.
  refused.json =
      nlohmann::json(fmt::format(fmt::runtime(kUndeclaredCommandText), verb_->name, command.name()))
          .dump();
  return refused;
}

CommandReply EngineSession::call(EngineCommand command, nlohmann::json args) {
  if (auto refused = refusal(command)) return *refused;
  return connection_->call(command.name(), std::move(args));
}

void EngineSession::invoke(EngineCommand command, nlohmann::json args, Responder respond) {
  // A refusal is answered at once on the caller's thread, not on the reader thread.
  if (auto refused = refusal(command)) return respond(std::move(*refused));
  connection_->invoke(command.name(), CommandPayload{std::move(args)}, std::move(respond));
}

CommandReply EngineSession::subscribe() {
  if (auto refused = refusal(cmd::subscribe)) return *refused;
  return connection_->subscribe();
}

EngineSession::Next EngineSession::next_event(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  // Events are checked before closed_, so events queued before the connection ended are still
  // handed out before Closed.
  auto ready = [&] { return !events_.empty() || closed_; };
  if (deadline) {
    // wait_until returns false only when the predicate still fails at the deadline.
    if (!changed_.wait_until(lock, *deadline, ready)) return TimedOut{};
  } else {
    changed_.wait(lock, ready);
  }
  if (events_.empty()) return Closed{};
  EngineEvent event = std::move(events_.front());
  events_.pop_front();
  // Recorded only when an event is taken, so a reconnect resubscribes after the last event handed
  // out, not the last one received.
  last_seq_ = event.seq;
  return event;
}

bool EngineSession::reconnect(std::chrono::steady_clock::duration limit) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::fprintf(stderr,
               "tessavon: mất kết nối với dịch vụ; đang thử kết nối lại (tối đa %lld giây)\n",
               static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(limit).count()));
  // The old connection has ended; its reader is joined before a new one
  // may report to this session.
  connection_.reset();
  // Pauses run 20, 40, 80, 160, 320 ms, then 500 ms for each later try.
  for (auto pause = 20ms;; pause = std::min(pause * 2, 500ms)) {
    {
      std::lock_guard lock(mutex_);
      // Cleared before every try, so a close reported by an earlier connection cannot make the
      // next wait end at once.
      closed_ = false;
    }
    auto linked = link_engine(options_, StartPolicy::Never, handlers());
    if (linked) {
      connection_ = std::move(*linked);
      if (connection_->subscribe(last_seq_).ok) {
        std::fprintf(stderr, "tessavon: đã kết nối lại với dịch vụ (pid %d)\n",
                     static_cast<int>(connection_->engine_pid()));
        return true;
      }
      connection_.reset();  // it went away again at once
    }
    // Stops before a sleep would pass the deadline, so the whole try overshoots `limit` by at most
    // one link attempt.
    if (std::chrono::steady_clock::now() + pause > deadline) break;
    std::this_thread::sleep_for(pause);
  }
  std::lock_guard lock(mutex_);
  // Marked closed again so the next next_event answers Closed instead of blocking with no
  // connection.
  closed_ = true;
  return false;
}

std::string reply_error_text(const CommandReply& reply) {
  // Parsing without exceptions: malformed JSON yields a non-string value, so the raw text is
  // returned.
  auto value = nlohmann::json::parse(reply.json, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return reply.json;
}

int report_failure(const CommandReply& reply) {
  const std::string text = reply_error_text(reply);
  std::fprintf(stderr, "tessavon: %s\n", text.c_str());
  if (text == kEngineConnectionLostText) return kExitNoEngine;
  // The refusal's own words after its last blank: a program fault, not the person's.
  static constexpr std::string_view kUndeclaredTail =
      kUndeclaredCommandText.substr(kUndeclaredCommandText.rfind("{}") + 2);
  if (text.ends_with(kUndeclaredTail)) return kExitError;
  return exit_code_of_error(text);
}

int report_unreadable_answer(std::string_view why) {
  std::fprintf(stderr, "tessavon: câu trả lời của dịch vụ không đọc được: %.*s\n",
               static_cast<int>(why.size()), why.data());
  return kExitError;
}

std::optional<int> report_failure_or_raw(const CommandReply& reply, bool json) {
  if (!reply.ok) return report_failure(reply);
  // Without --json an ok reply is left to the verb, signalled by nullopt.
  if (!json) return std::nullopt;
  print_line(reply.json);
  return kExitOk;
}

}  // namespace tessavon::cli
