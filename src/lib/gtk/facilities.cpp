/*
 * Maps command names to handlers; add replaces any handler already under that name, and call
 * answers an unknown name with a not-found error through the reply.
 */
#include "lib/gtk/facilities.hpp"

namespace tessavon {

void Facilities::add(std::string command, FacilityHandler handler) {
  handlers_[std::move(command)] = std::move(handler);
}

bool Facilities::contains(std::string_view command) const {
  return handlers_.find(command) != handlers_.end();
}

void Facilities::call(std::string_view command, const nlohmann::json& args, Responder reply) const {
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    reply(facility_error("Command " + std::string(command) + " not found"));
    return;
  }
  it->second(args, std::move(reply));
}

}  // namespace tessavon
