// tessavon-bench: with no argument, the driver (see bench/run for the
// settings it reads from the environment); "side JOB.json" is the Tessavon
// side of one run, started by the driver.
#include <string_view>

#include "driver.hpp"
#include "side.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "side")
    return tessavon::bench::side_main(argc, argv);
  return tessavon::bench::driver_main(argc, argv);
}
