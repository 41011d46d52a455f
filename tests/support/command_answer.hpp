// A command's answer read back into a JSON value, for tests that look inside
// it. Commands answer JSON text; a text that does not parse becomes a string
// that says so, so a test fails on it instead of crashing.
#pragma once

#include <string>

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

}  // namespace tessavon::testing
