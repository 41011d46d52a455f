// The bodies of the account commands. Each answers the authentication
// status, which the table writes by its field table; the dispatcher turns an
// error into its answer with app_error_to_ipc. Arguments arrive decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_status.hpp"
#include "base/error.hpp"
#include "commands/app_state.hpp"

namespace tessavon {

// The event that carries the consent address of every sign-in, whether a
// browser was opened for it and the loopback port that waits for Google's
// answer: {url, browserOpened, port}.
inline constexpr std::string_view kSignInUrlEvent = "auth:sign_in_url";

// The whole sign-in: the browser part and the code exchange, then the
// status (which records the account Drive names), the tokens kept under the
// legacy entry when no account is known, and an emptied folder cache.
// InvalidInput while another sign-in is waiting for its browser.
// `received` orders it among cancel_sign_in calls (see SignInGate).
// The consent address also goes to the engine's clients as the event
// "auth:sign_in_url" {url, browserOpened}; a browser that cannot be opened
// leaves the sign-in waiting for the address to be opened elsewhere. With
// `no_browser` no browser is tried (a command line on a server, over a
// forwarded port).
// `port`: the loopback port to listen on (0: one the system picks), so that
// a tunnel to it can be set up before the sign-in starts.
Result<AuthStatus> run_oauth_login(AppState& state, std::uint64_t received = 0,
                                   bool no_browser = false, std::uint16_t port = 0);

// Signs in with a grant line that a sign-in on another machine made with the
// same client (see auth/sign_in_grant.hpp): an unreadable line and another
// client's grant are refused before Google is asked; the grant is then
// refreshed and Drive must name its account before anything is stored. The
// account is then kept as after a browser sign-in. Shares the sign-in gate.
Result<AuthStatus> run_grant_sign_in(AppState& state, std::string_view line);

}  // namespace tessavon

namespace tessavon {

// The refusal of remove_google_account: the account and how many of its
// tasks remain.
std::string account_has_tasks_text(std::string_view email, std::size_t tasks);

}  // namespace tessavon

namespace tessavon::commands {

Result<AuthStatus> get_auth_status(AppState& state);
Result<AuthStatus> start_oauth_login(AppState& state, std::uint64_t received = 0,
                                     std::optional<bool> no_browser = std::nullopt,
                                     std::optional<std::uint16_t> port = std::nullopt);
// Argument "grant": the line `accounts authorize` printed.
Result<AuthStatus> sign_in_with_grant(AppState& state, const std::string& grant);
// Argument "address": the address a browser on another machine ended on
// after the consent (Google's redirect to 127.0.0.1 there). Its values go to
// the waiting sign-in's listener, which judges them as the redirect itself;
// start_oauth_login then answers as after any sign-in.
Status finish_sign_in_with_address(AppState& state, const std::string& address);
// Ends a sign-in that waits for the browser: its listener closes at once and
// start_oauth_login answers Auth "Đã huỷ đăng nhập Google."; also one asked
// for before the cancel that has not started yet (it answers the same without
// opening the browser); nothing when no sign-in waits. Answers whether a
// waiting sign-in was ended.
bool cancel_sign_in(AppState& state, std::uint64_t received = 0);
Result<AuthStatus> sign_out(AppState& state);
Result<AuthStatus> switch_google_account(AppState& state, const std::string& email);
// Refused (InvalidInput "Không tìm thấy tài khoản {email} trong danh sách
// đã đăng nhập.") for an account that is not signed in, and (InvalidInput,
// kAccountHasTasksText) while tasks queued under the account are not
// finished, unless `cancel_tasks`: then they are cancelled first. Signing
// out leaves them waiting for the next sign-in instead.
Result<AuthStatus> remove_google_account(AppState& state, const std::string& email,
                                         bool cancel_tasks = false);
// Arguments "clientId" and "clientSecret".
Result<AuthStatus> save_oauth_config(AppState& state, const std::string& client_id,
                                     const std::string& client_secret);
// Argument "jsonContent": Google's client file, or an object with "clientId"
// and "clientSecret".
Result<AuthStatus> import_oauth_json(AppState& state, const std::string& json_content);
Result<AuthStatus> reset_oauth_config(AppState& state);

}  // namespace tessavon::commands
