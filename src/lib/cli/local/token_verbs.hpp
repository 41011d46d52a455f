// `tessavon token create|list|revoke`: the tokens of the engine's HTTP
// listener. They work on the data folder's token file directly, whether an
// engine runs or not: making a token is never a call over the listener.
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

int run_token(const CliRequest& r);

}  // namespace tessavon::cli
