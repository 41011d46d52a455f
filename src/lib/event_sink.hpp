// Where the back end's events go: the page in the window, or the output of
// the headless bridge. Safe to call from any thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tessavon {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `event` is an area and an event joined by a colon ("transfer:update").
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace tessavon
