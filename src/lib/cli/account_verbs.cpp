#include "lib/cli/account_verbs.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "auth/auth_status.hpp"
#include "commands/account_commands.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "platform/opener.hpp"

namespace tessavon::cli {

namespace {

using namespace std::chrono_literals;

// Every account verb answers the sign-in status: printed as it came with
// --json, else as a table with the active account marked.
int print_accounts(const CommandReply& reply, bool as_json) {
  if (auto code = report_failure_or_raw(reply, as_json)) return *code;
  auto status = read_answer<AuthStatus>(reply);
  if (!status) return status.error();
  const std::string active = status->userEmail.value_or("");
  std::vector<std::vector<std::string>> rows;
  for (const AccountSummary& a : status->accounts)
    rows.push_back({a.email == active ? "*" : "", a.email, a.name.value_or("")});
  if (rows.empty()) {
    print_line("Chưa có tài khoản nào đăng nhập.");
    return kExitOk;
  }
  print(aligned_table({"", "EMAIL", "TÊN"}, rows));
  if (status->needsSignIn) print_line(fmt::format("{} cần đăng nhập lại.", active));
  return kExitOk;
}

}  // namespace

int run_accounts_list(EngineSession& session, const CliRequest& r) {
  return print_accounts(session.call("get_auth_status"), r.global.json);
}

int run_accounts_switch(EngineSession& session, const CliRequest& r) {
  return print_accounts(session.call("switch_google_account", {{"email", r.items.front()}}),
                        r.global.json);
}

int run_accounts_sign_out(EngineSession& session, const CliRequest& r) {
  if (r.items.empty()) return print_accounts(session.call("sign_out"), r.global.json);
  return print_accounts(session.call("remove_google_account", {{"email", r.items.front()}}),
                        r.global.json);
}

// The engine sends the consent address to its clients rather than opening
// a browser itself (it may run on a server without a display): the command
// line prints it and, unless told not to, opens it where the person is. The
// engine's loopback listener then waits for Google's answer; from another
// machine, that port is forwarded (ssh -L).
int run_accounts_sign_in(EngineSession& session, const CliRequest& r) {
  auto subscribed = session.connection().subscribe();
  if (!subscribed.ok) return report_failure(subscribed);
  std::promise<CommandReply> answer;
  auto answered = answer.get_future();
  session.connection().invoke(
      "start_oauth_login", CommandPayload{{{"noBrowser", true}}},
      [&answer](CommandReply reply) { answer.set_value(std::move(reply)); });
  while (answered.wait_for(0s) != std::future_status::ready) {
    auto next = session.next_event(std::chrono::steady_clock::now() + 200ms);
    if (std::holds_alternative<EngineSession::Closed>(next)) break;
    auto* event = std::get_if<EngineEvent>(&next);
    if (!event || event->event != kSignInUrlEvent) continue;
    auto payload = nlohmann::json::parse(event->payload_json, nullptr, false);
    if (!payload.is_object() || !payload.contains("url") || !payload["url"].is_string()) continue;
    const std::string url = payload["url"].get<std::string>();
    std::fprintf(stderr, "Mở địa chỉ này trong trình duyệt để đăng nhập Google:\n");
    print_line(url);
    std::fflush(stdout);
    if (!r.no_browser) {
      if (auto opened = DesktopOpener().open_url(url); !opened)
        std::fprintf(stderr, "tessavon: %s\n", opened.error().message().c_str());
    }
    break;
  }
  return print_accounts(answered.get(), r.global.json);
}

}  // namespace tessavon::cli
