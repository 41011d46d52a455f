// `accounts authorize`: the loopback sign-in on a machine with a browser, for
// a server that no browser can reach. No engine and no data folder: the
// grant is printed as one line, to be pasted into `accounts sign-in --paste`
// on the server, and kept nowhere here.
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

int run_accounts_authorize(const CliRequest& request);

}  // namespace tessavon::cli
