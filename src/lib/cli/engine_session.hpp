// One command line's conversation with the engine: its connection, and the
// events it has received but not yet handled, waited on with a deadline.
// It calls only the commands its verb's row declares: any other is refused
// without reaching the engine, so the row cannot drift from what it does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/json_record.hpp"
#include "lib/cli/engine_command.hpp"
#include "lib/cli/engine_link.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {

class EngineSession {
 public:
  // Connects (see link_engine); the failure holds the exit code and text.
  // The verb's row says which commands it may call and whether a missing
  // engine is started.
  static std::expected<std::unique_ptr<EngineSession>, LinkFailure> open(
      const GlobalOptions& options, const Verb& verb);

  pid_t engine_pid() const { return connection_->engine_pid(); }

  // A command the verb declared, waiting for its answer; an undeclared one
  // answers kUndeclaredCommandText.
  CommandReply call(EngineCommand command, nlohmann::json args = nlohmann::json::object());
  // The same, answered on the connection's reader thread.
  void invoke(EngineCommand command, nlohmann::json args, Responder respond);
  // Asks for the engine's events (the verb declares cmd::subscribe).
  CommandReply subscribe();

  struct Closed {};
  struct TimedOut {};
  using Next = std::variant<EngineEvent, Closed, TimedOut>;
  // The next event, or why there is none: the engine went away, or
  // `deadline` passed (nullopt: no deadline).
  Next next_event(std::optional<std::chrono::steady_clock::time_point> deadline);

  // After Closed: connects again to the data folder's engine (never starting
  // one) and subscribes from the last event taken, trying until `limit` has
  // passed; says on stderr that it does. False when no engine came back.
  // The events between come again, or an "engine:resync" notice does when
  // the engine no longer holds them (always after a restart).
  bool reconnect(std::chrono::steady_clock::duration limit);

 private:
  EngineSession() = default;
  EngineConnectionHandlers handlers();

  // The refusal of `command`, when the verb did not declare it.
  std::optional<CommandReply> refusal(EngineCommand command) const;

  GlobalOptions options_;
  const Verb* verb_ = nullptr;
  std::optional<std::uint64_t> last_seq_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<EngineEvent> events_;
  bool closed_ = false;
  std::unique_ptr<EngineConnection> connection_;
};

// What a verb's call of a command its row does not declare answers: a
// fault of the program, never of the person.
inline constexpr std::string_view kUndeclaredCommandText =
    "lệnh {} gọi {} mà bảng lệnh không khai báo cho nó";

// The text of a command's error answer (a JSON string), for a person.
std::string reply_error_text(const CommandReply& reply);

// Prints a command's error on stderr and answers its exit code.
int report_failure(const CommandReply& reply);
// Says that an answer did not read as its record; answers kExitError.
int report_unreadable_answer(std::string_view why);

// What a verb does first with its reply: a failure is reported, and with
// --json the answer is printed as it came. The exit code then, or nullopt
// when the verb is to print the answer its own way.
std::optional<int> report_failure_or_raw(const CommandReply& reply, bool json);

// A command's answer read back into the record type the engine's table
// wrote it from, so a renamed field fails to compile here rather than read
// as empty. A failed reply is reported (its exit code), as is an answer
// that does not read as T (kExitError).
template <typename T>
std::expected<T, int> read_answer(const CommandReply& reply) {
  if (!reply.ok) return std::unexpected(report_failure(reply));
  auto value = json::read_json<T>(reply.json);
  if (!value) return std::unexpected(report_unreadable_answer(value.error().message()));
  return std::move(*value);
}

}  // namespace tessavon::cli
