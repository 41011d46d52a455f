// `accounts list|switch|sign-in|sign-out|client`: the Google accounts the
// engine holds, printed from the sign-in status every one of them answers,
// and the sign-in client they use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

class EngineSession;

int run_accounts_list(EngineSession& session, const CliRequest& request);
int run_accounts_switch(EngineSession& session, const CliRequest& request);
int run_accounts_sign_in(EngineSession& session, const CliRequest& request);
int run_accounts_sign_out(EngineSession& session, const CliRequest& request);
int run_accounts_client(EngineSession& session, const CliRequest& request);

// A loopback port given on the command line: 1 to 65535 in decimal.
std::optional<std::uint16_t> parse_port(std::string_view text);

// "ssh -N -L {port}:127.0.0.1:{port} {user}@{host}": the line that carries
// the browser's answer from another machine to this one's port.
std::string ssh_forward_line(std::uint16_t port, std::string_view user, std::string_view host);

// Where a sign-in client comes from and which verb stores it, for a
// sign-in that has none.
std::string no_client_hint();

// The secret of --secret: the text itself, or stdin's first line for "-".
std::optional<std::string> client_secret_of(const CliRequest& request);

}  // namespace tessavon::cli
