// `ls`: a Drive folder as a table.
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

class EngineSession;

int run_ls(EngineSession& session, const CliRequest& request);

}  // namespace tessavon::cli
