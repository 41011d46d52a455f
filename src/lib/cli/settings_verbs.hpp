// `settings get` and `settings set KEY=VALUE…`.
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

class EngineSession;

int run_settings_get(EngineSession& session, const CliRequest& request);
int run_settings_set(EngineSession& session, const CliRequest& request);

}  // namespace tessavon::cli
