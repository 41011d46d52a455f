// A command's answer read back into a JSON value, for tests that look inside
// it. Commands answer JSON text; a text that does not parse becomes a string
// that says so, so a test fails on it instead of crashing.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"

namespace tessavon::testing {

struct CommandAnswer {
  bool ok = false;
  nlohmann::ordered_json value;
};

inline CommandAnswer read_answer(const CommandReply& reply) {
  auto value = nlohmann::ordered_json::parse(reply.json, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) value = "not JSON: " + reply.json;
  return {reply.ok, std::move(value)};
}

// Invokes a command by name and waits, within `limit`, for its one answer.
inline CommandAnswer invoke_command(Dispatcher& dispatcher, std::string_view name,
                                    nlohmann::json args,
                                    std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  dispatcher.invoke(name, CommandPayload{std::move(args)},
                    [promise](CommandReply r) { promise->set_value(std::move(r)); });
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "no answer from " << name;
    return {false, "no answer"};
  }
  return read_answer(future.get());
}

}  // namespace tessavon::testing
