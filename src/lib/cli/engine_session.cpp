#include "lib/cli/engine_session.hpp"

#include <cstdio>

#include "lib/cli/cli_output.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

std::expected<std::unique_ptr<EngineSession>, LinkFailure> EngineSession::open(
    const GlobalOptions& options, StartPolicy policy) {
  std::unique_ptr<EngineSession> session(new EngineSession());
  EngineSession* self = session.get();
  EngineConnectionHandlers handlers;
  handlers.on_event = [self](EngineEvent event) {
    std::lock_guard lock(self->mutex_);
    self->events_.push_back(std::move(event));
    self->changed_.notify_all();
  };
  handlers.on_closed = [self] {
    std::lock_guard lock(self->mutex_);
    self->closed_ = true;
    self->changed_.notify_all();
  };
  auto linked = link_engine(options, policy, std::move(handlers));
  if (!linked) return std::unexpected(std::move(linked).error());
  session->connection_ = std::move(*linked);
  return session;
}

EngineSession::Next EngineSession::next_event(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return !events_.empty() || closed_; };
  if (deadline) {
    if (!changed_.wait_until(lock, *deadline, ready)) return TimedOut{};
  } else {
    changed_.wait(lock, ready);
  }
  if (events_.empty()) return Closed{};
  EngineEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

std::string reply_error_text(const CommandReply& reply) {
  auto value = nlohmann::json::parse(reply.json, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return reply.json;
}

int report_failure(const CommandReply& reply) {
  const std::string text = reply_error_text(reply);
  std::fprintf(stderr, "tessavon: %s\n", text.c_str());
  if (text == kEngineConnectionLostText) return kExitNoEngine;
  return exit_code_of_error(text);
}

int report_unreadable_answer(std::string_view why) {
  std::fprintf(stderr, "tessavon: câu trả lời của dịch vụ không đọc được: %.*s\n",
               static_cast<int>(why.size()), why.data());
  return kExitError;
}

std::optional<int> report_failure_or_raw(const CommandReply& reply, bool json) {
  if (!reply.ok) return report_failure(reply);
  if (!json) return std::nullopt;
  print_line(reply.json);
  return kExitOk;
}

}  // namespace tessavon::cli
