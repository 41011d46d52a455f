// The test server as a program, for benchmarks and browser tests: prints its
// port on the first line of standard output and serves until SIGINT or
// SIGTERM.
#include <csignal>
#include <cstdio>

#include "support/test_server.hpp"
#include "support/upload_routes.hpp"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server's threads start, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tessavon::testing::TestServer server;
  tessavon::testing::UploadRoutes uploads(server);
  std::printf("%d\n", server.port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
