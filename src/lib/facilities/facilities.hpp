// The shell's own facilities that the page calls as "plugin:{facility}|
// {command}" once the window's permission authority has let the call
// through: each is a handler run on the caller's thread (the window's main
// thread) with the call's arguments and a reply that may be given later, from
// any thread, exactly once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"

namespace tessavon {

using FacilityHandler = std::function<void(const nlohmann::json& args, Responder reply)>;

class Facilities {
 public:
  // A later registration of a command replaces the earlier one.
  void add(std::string command, FacilityHandler handler);
  bool contains(std::string_view command) const;
  // Runs the facility; a command without one is answered at once with the
  // error "Command {command} not found" (it passed the authority, but this
  // shell does not offer it).
  void call(std::string_view command, const nlohmann::json& args, Responder reply) const;

 private:
  std::map<std::string, FacilityHandler, std::less<>> handlers_;
};

// A facility's argument `key` when it is an integer or a text; nullopt when
// it is missing or of another type.
std::optional<long long> integer_argument(const nlohmann::json& args, std::string_view key);
std::optional<std::string> text_argument(const nlohmann::json& args, std::string_view key);

// A facility's error answer.
inline CommandReply facility_error(std::string_view text) {
  return CommandReply::failure(text);
}

}  // namespace tessavon
