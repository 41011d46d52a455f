#include "lib/cli/account_verbs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "auth/auth_status.hpp"
#include "auth/oauth_login.hpp"
#include "base/read_file.hpp"
#include "commands/account_commands.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/interrupt_watch.hpp"
#include "lib/cli/secret_input.hpp"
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

std::string user_name() {
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) return entry->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return "user";
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "server";
  return name;
}

// Says where the consent address goes and how Google's answer reaches the
// port from another machine; opens it here unless told not to.
void show_consent_address(const nlohmann::json& payload, const CliRequest& r) {
  const std::string url = payload["url"].get<std::string>();
  std::fprintf(stderr, "Mở địa chỉ này trong trình duyệt để đăng nhập Google:\n");
  print_line(url);
  std::fflush(stdout);
  if (payload.contains("port") && payload["port"].is_number_unsigned()) {
    const auto port = payload["port"].get<std::uint16_t>();
    std::fprintf(stderr,
                 "Google trả lời về cổng %u (127.0.0.1 trên máy này). Nếu trình duyệt ở máy "
                 "khác, chạy trên máy đó trước khi mở địa chỉ:\n  %s\n",
                 static_cast<unsigned>(port),
                 ssh_forward_line(port, user_name(), host_name()).c_str());
  }
  if (!r.no_browser) {
    if (auto opened = DesktopOpener().open_url(url); !opened)
      std::fprintf(stderr, "tessavon: %s\n", opened.error().message().c_str());
  }
}

bool says_no_client(const CommandReply& reply) {
  return !reply.ok && reply_error_text(reply).find(kNoClientForSignInText) != std::string::npos;
}

// The grant comes from `accounts authorize` on a machine with a browser.
int sign_in_with_paste(EngineSession& session, const CliRequest& r) {
  auto line = read_secret_line(
      "Dán dòng mà `tessavon accounts authorize` đã in (dòng không hiện ra khi gõ), rồi Enter:\n");
  if (!line || line->empty()) return fail(kExitUsage, "không có dòng đăng nhập nào được dán");
  CommandReply reply =
      session.call(cmd::sign_in_with_grant, {{cmd::sign_in_with_grant.grant, *line}});
  if (says_no_client(reply)) return fail(kExitSignIn, no_client_hint());
  return print_accounts(reply, r.global.json);
}

// A sign-in started from a page or a window holds the engine's one sign-in
// until it ends; a person at the terminal ends it here.
int cancel_waiting_sign_in(EngineSession& session, const CliRequest& r) {
  CommandReply reply = session.call(cmd::cancel_sign_in);
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  const bool ended = reply.json == "true";
  print_line(ended ? "Đã huỷ phiên đăng nhập Google đang chờ."
                   : "Không có phiên đăng nhập Google nào đang chờ.");
  return kExitOk;
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string ssh_forward_line(std::uint16_t port, std::string_view user, std::string_view host) {
  return fmt::format("ssh -N -L {0}:127.0.0.1:{0} {1}@{2}", port, user, host);
}

std::string no_client_hint() {
  return "Chưa có Google sign-in client. Tạo một client theo mục \"Create your Google sign-in "
         "client\" trong docs/google.md, rồi lưu nó bằng: tessavon accounts client set --file "
         "client_secret.json (hoặc --id ID --secret SECRET).";
}

std::optional<std::string> client_secret_of(const CliRequest& r) {
  if (r.client_secret != "-") return r.client_secret;
  return read_secret_line("Client Secret (không hiện ra khi gõ): ");
}

int run_accounts_list(EngineSession& session, const CliRequest& r) {
  return print_accounts(session.call(cmd::get_auth_status), r.global.json);
}

int run_accounts_switch(EngineSession& session, const CliRequest& r) {
  return print_accounts(session.call(cmd::switch_google_account,
                                     {{cmd::switch_google_account.email, r.items.front()}}),
                        r.global.json);
}

int run_accounts_sign_out(EngineSession& session, const CliRequest& r) {
  if (r.items.empty()) return print_accounts(session.call(cmd::sign_out), r.global.json);
  return print_accounts(session.call(cmd::remove_google_account,
                                     {{cmd::remove_google_account.email, r.items.front()}}),
                        r.global.json);
}

// The engine sends the consent address to its clients rather than opening
// a browser itself (it may run on a server without a display): the command
// line prints it with the listener's port and, unless told not to, opens it
// where the person is. The engine's loopback listener then waits for
// Google's answer; from another machine, that port is forwarded (ssh -L).
// Ctrl-C or SIGTERM cancels the sign-in in the engine before the command
// ends, so its listener frees the port for the next try at once.
int run_accounts_sign_in(EngineSession& session, const CliRequest& r) {
  if (r.paste) return sign_in_with_paste(session, r);
  if (r.cancel) return cancel_waiting_sign_in(session, r);
  InterruptWatch interrupts;
  auto subscribed = session.subscribe();
  if (!subscribed.ok) return report_failure(subscribed);
  nlohmann::json args = {{cmd::start_oauth_login.noBrowser, true}};
  if (auto port = parse_port(r.port)) args[cmd::start_oauth_login.port] = *port;
  auto answer = std::make_shared<std::promise<CommandReply>>();
  auto answered = answer->get_future();
  session.invoke(cmd::start_oauth_login, std::move(args),
                 [answer](CommandReply reply) { answer->set_value(std::move(reply)); });
  bool shown = false;
  while (answered.wait_for(0s) != std::future_status::ready) {
    if (const int sig = interrupts.caught()) {
      (void)session.call(cmd::cancel_sign_in);
      (void)answered.wait_for(10s);
      std::fprintf(stderr, "tessavon: %s\n", std::string(kSignInCancelledText).c_str());
      return 128 + sig;
    }
    auto next = session.next_event(std::chrono::steady_clock::now() + 200ms);
    if (std::holds_alternative<EngineSession::Closed>(next)) break;
    auto* event = std::get_if<EngineEvent>(&next);
    if (shown || !event || event->event != kSignInUrlEvent) continue;
    auto payload = nlohmann::json::parse(event->payload_json, nullptr, false);
    if (!payload.is_object() || !payload.contains("url") || !payload["url"].is_string()) continue;
    show_consent_address(payload, r);
    shown = true;
  }
  CommandReply reply = answered.get();
  if (says_no_client(reply)) return fail(kExitSignIn, no_client_hint());
  return print_accounts(reply, r.global.json);
}

int run_accounts_client(EngineSession& session, const CliRequest& r) {
  if (r.items.empty()) {
    CommandReply reply = session.call(cmd::get_auth_status);
    if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
    auto status = read_answer<AuthStatus>(reply);
    if (!status) return status.error();
    // Nothing to show is what was asked for not being there.
    if (!status->configured) return fail(kExitNotFound, no_client_hint());
    print_line(fmt::format("Google sign-in client: {} ({})", status->clientIdPreview.value_or(""),
                           status->usingCustomOauth ? "đã lưu" : "có sẵn trong bản dựng"));
    return kExitOk;
  }
  CommandReply reply;
  if (!r.client_file.empty()) {
    auto content = read_whole_file(r.client_file);
    if (!content)
      return fail(kExitError,
                  fmt::format("không đọc được {}: {}", r.client_file, content.error().message()));
    reply = session.call(cmd::import_oauth_json, {{cmd::import_oauth_json.jsonContent, *content}});
  } else {
    auto secret = client_secret_of(r);
    if (!secret) return fail(kExitUsage, "không có Client Secret nào trên stdin");
    reply = session.call(cmd::save_oauth_config, {{cmd::save_oauth_config.clientId, r.client_id},
                                                  {cmd::save_oauth_config.clientSecret, *secret}});
  }
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto status = read_answer<AuthStatus>(reply);
  if (!status) return status.error();
  print_line(
      fmt::format("Đã lưu Google sign-in client {}. Đăng nhập bằng: tessavon accounts "
                  "sign-in",
                  status->clientIdPreview.value_or("")));
  return kExitOk;
}

}  // namespace tessavon::cli
