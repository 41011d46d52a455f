// The name of one of the engine's commands as the command line calls it.
// Its only values are the constants of engine_commands.generated.hpp,
// written from the engine's command table, so a verb cannot call a name
// the engine does not have, nor pass it an argument key it does not read.
#pragma once

#include <string_view>

namespace tessavon::cli {

class EngineCommand {
 public:
  constexpr explicit EngineCommand(std::string_view name) : name_(name) {}
  constexpr std::string_view name() const { return name_; }
  constexpr bool operator==(const EngineCommand& other) const { return name_ == other.name_; }

 private:
  std::string_view name_;
};

}  // namespace tessavon::cli
