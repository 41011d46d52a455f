// The engine without a window (see lib/daemon/daemon.hpp): what the systemd user
// unit starts.
#include "lib/daemon/daemon.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/process_exit.hpp"

int main(int argc, char** argv) {
  tessavon::end_process(tessavon::daemon_main(argc, argv, &tessavon::embedded_assets()));
}
