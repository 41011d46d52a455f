// Connecting to a D-Bus message bus within a time limit.
#pragma once

#include <chrono>
#include <string>

#include "base/error.hpp"
#include "platform/glib_handles.hpp"

namespace tessavon {

// The shared connection of the environment's bus of that type when `address`
// is empty, else a new private connection to the bus at `address`. A missing
// bus fails at once; one that does not answer fails after `timeout`.
Result<glib::Object<GDBusConnection>> connect_bus(GBusType type, const std::string& address,
                                                  std::chrono::milliseconds timeout);

}  // namespace tessavon
