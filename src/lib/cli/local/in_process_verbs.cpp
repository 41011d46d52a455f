/*
 * Maps each in-process verb name to the function that runs it, and dispatches a parsed request by
 * matching its verb and action against that table. A pair the table does not hold is a usage
 * error.
 */
#include "lib/cli/local/in_process_verbs.hpp"

#include <algorithm>
#include <array>

#include "lib/cli/cli_output.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/local/authorize_verb.hpp"
#include "lib/cli/local/token_verbs.hpp"

namespace tessavon::cli {

namespace {

constexpr std::array kInProcessRunners = {
    InProcessRunner{"accounts authorize", run_accounts_authorize},
    InProcessRunner{"token create", run_token},
    InProcessRunner{"token list", run_token},
    InProcessRunner{"token revoke", run_token},
};

}  // namespace

std::span<const InProcessRunner> in_process_runners() {
  return kInProcessRunners;
}

int run_in_process(const CliRequest& r) {
  const auto found = std::ranges::find_if(kInProcessRunners, [&](const InProcessRunner& runner) {
    // The table keeps whole names such as "token create", so verb_head and verb_action split each
    // one to compare with the request's two parts.
    return verb_head(runner.verb) == r.verb && verb_action(runner.verb) == r.action;
  });
  if (found == kInProcessRunners.end())
    return fail(kExitUsage, "không có lệnh " + r.verb + " " + r.action);
  return found->run(r);
}

}  // namespace tessavon::cli
