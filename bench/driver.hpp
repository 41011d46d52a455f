// The benchmark driver: starts the test server, runs each scenario with the
// Tessavon side (a child process of this same executable) and its peers,
// alternating, and prints and writes the medians and ratios.
#pragma once

namespace tessavon::bench {

int driver_main(int argc, char** argv);

}  // namespace tessavon::bench
