// Writes a fixed set of log events through the process logger, for tests of
// the logger's filter and colours as a real process shows them.

#include "base/logging.hpp"

int main() {
  using namespace tessavon;
  init_logging();
  log_error("tessavon_lib::probe", "error-event");
  log_warn("tessavon_lib::probe", "warn-event");
  log_info("tessavon_lib::probe", "info-event");
  log_debug("tessavon_lib::probe", "debug-event");
  log_trace("tessavon_lib::probe", "trace-event");
  log_warn("other_lib::net", "other-warn");
  return 0;
}
