// `accounts list|switch|sign-in|sign-out`: the Google accounts the engine
// holds, printed from the sign-in status every one of them answers.
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

class EngineSession;

int run_accounts_list(EngineSession& session, const CliRequest& request);
int run_accounts_switch(EngineSession& session, const CliRequest& request);
int run_accounts_sign_in(EngineSession& session, const CliRequest& request);
int run_accounts_sign_out(EngineSession& session, const CliRequest& request);

}  // namespace tessavon::cli
