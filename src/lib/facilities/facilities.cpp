/*
 * Maps command names to handlers and runs one by name, answering command_not_found through the
 * responder for an unknown name; the two argument readers return nullopt unless args is an object
 * holding the key with a value of exactly that type.
 */
#include "lib/facilities/facilities.hpp"

namespace tessavon {

void Facilities::add(std::string command, FacilityHandler handler) {
  // Adding a name again replaces its handler.
  handlers_[std::move(command)] = std::move(handler);
}

bool Facilities::contains(std::string_view command) const {
  return handlers_.find(command) != handlers_.end();
}

void Facilities::call(std::string_view command, const nlohmann::json& args, Responder reply) const {
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    reply(command_not_found(command));
    return;
  }
  it->second(args, std::move(reply));
}

std::optional<long long> integer_argument(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  // A float, even 2.0, gives nullopt.
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

std::optional<std::string> text_argument(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace tessavon
