#include "commands/dispatcher.hpp"

#include <memory>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tessavon {

Dispatcher::Dispatcher(std::size_t max_workers) : pool_(max_workers) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::add_handler(std::string name, CommandHandler handler) {
  std::unique_lock lock(mutex_);
  commands_.insert_or_assign(std::move(name), std::move(handler));
}

bool Dispatcher::contains(std::string_view name) const {
  std::shared_lock lock(mutex_);
  return commands_.find(name) != commands_.end();
}

bool Dispatcher::dispatch(std::string_view name, CommandPayload payload, Responder respond) {
  CommandHandler handler;
  std::string command;
  {
    std::shared_lock lock(mutex_);
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    command = it->first;
    handler = it->second;
  }
  pool_.post([command = std::move(command), handler = std::move(handler),
              payload = std::move(payload), respond = std::move(respond)]() mutable {
    CommandReply reply;
    try {
      reply = handler(CommandCall{command, payload});
    } catch (const std::exception&) {
      // A library threw past the body. The exception text may quote the
      // arguments, so only the command's name is logged and answered.
      spdlog::error("command {} ended with an exception", command);
      reply = CommandReply::failure(fmt::format("command {} failed unexpectedly", command));
    } catch (...) {
      spdlog::error("command {} ended with an exception", command);
      reply = CommandReply::failure(fmt::format("command {} failed unexpectedly", command));
    }
    respond(std::move(reply));
  });
  return true;
}

void Dispatcher::invoke(std::string_view name, CommandPayload payload, Responder respond) {
  // dispatch drops `respond` on a miss, so keep a way to answer.
  auto shared = std::make_shared<Responder>(std::move(respond));
  const bool taken =
      dispatch(name, std::move(payload), [shared](CommandReply r) { (*shared)(std::move(r)); });
  if (!taken) (*shared)(CommandReply::failure(fmt::format("Command {} not found", name)));
}

void Dispatcher::spawn(std::function<void()> job) {
  pool_.post(std::move(job));
}

}  // namespace tessavon
