#include "commands/account_commands.hpp"

#include <fmt/format.h>

#include "auth/account_ops.hpp"
#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/oauth_login.hpp"
#include "auth/pasted_callback.hpp"
#include "auth/sign_in_grant.hpp"
#include "base/event_sink.hpp"
#include "base/logging.hpp"
#include "commands/auth_status_build.hpp"
#include "drive_api/about.hpp"
#include "drive_api/drive_client.hpp"
#include "platform/opener.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kAuthLog = "tessavon_lib::auth";

constexpr std::string_view kUnusableClientFileText =
    "File JSON không đúng định dạng Google Cloud OAuth Desktop Credentials.";

// The consent address goes to the engine's clients, with whether a browser
// was opened for it: a person whose browser did not open (none installed, a
// launcher that failed) copies it instead, and the sign-in keeps waiting.
class AddressToClients final : public Opener {
 public:
  AddressToClients(std::shared_ptr<EventSink> events, std::shared_ptr<Opener> browser)
      : events_(std::move(events)), browser_(std::move(browser)) {}
  Status open_url(std::string_view url) override {
    const bool opened = browser_ && browser_->open_url(url).has_value();
    emit_json(*events_, kSignInUrlEvent,
              {{"url", std::string(url)}, {"browserOpened", opened}, {"port", port_}});
    return {};
  }
  // Called once the listener is bound, before open_url.
  void listening_on(std::uint16_t port) { port_ = port; }
  Status reveal(const std::filesystem::path&) override {
    return fail(AppError::invalid_input("no file manager for the engine's clients"));
  }

 private:
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<Opener> browser_;
  std::uint16_t port_ = 0;
};

// The registry's own spelling of every listed account matching `email`:
// tasks carry the e-mail as it was active.
std::vector<std::string> listed_emails(const Db& db, std::string_view email) {
  std::vector<std::string> found;
  for (const auto& account : load_accounts_registry(db).accounts)
    if (email_matches(account.email, trim_unicode(email))) found.push_back(account.email);
  return found;
}

// The tasks that waited for the account now signed in go on.
void resume_signed_in_tasks(AppState& state) {
  if (!state.engine) return;
  const auto active = load_accounts_registry(state.tokens.db).active_email;
  state.engine->account_signed_in(active.value_or(""));
}

// After the tokens of a sign-in are in the cache: the status (which records
// the account Drive names), the tokens kept under the legacy entry when no
// account is known, an emptied folder cache and the account's tasks resumed.
Result<AuthStatus> keep_signed_in_account(AppState& state, const StoredTokens& tokens) {
  Status stored;
  AuthStatus status = TV_TRY(build_auth_status(state.tokens, state.drive, &stored));
  // Tokens that could not be stored would be gone at the next start: the
  // sign-in answers that failure rather than a status that will not last.
  TV_CHECK(stored);

  const bool named = status.userEmail && !trim_unicode(*status.userEmail).empty();
  if (!named && !load_accounts_registry(state.tokens.db).active_email) {
    // No account to keep them under: the legacy entry, so they survive a
    // restart. With another account active they stay in the cache only, and
    // that account's stored tokens are left intact.
    TV_CHECK(save_tokens(state.tokens, tokens));
  }
  clear_folder_cache(state.drive);
  resume_signed_in_tasks(state);
  return status;
}

}  // namespace

std::string account_has_tasks_text(std::string_view email, std::size_t tasks) {
  return fmt::format(
      "Tài khoản {} còn {} tác vụ chưa xong trong hàng đợi. Hãy huỷ các tác vụ đó khi xoá tài "
      "khoản.",
      email, tasks);
}

Result<AuthStatus> run_oauth_login(AppState& state, std::uint64_t received, bool no_browser,
                                   std::uint16_t port) {
  SignInGate::Pass pass = state.sign_in_gate->try_enter(received);
  if (!pass) return fail(AppError::invalid_input(std::string(kSignInBusyText)));
  // Cancelled before it started: the browser is not opened at all.
  if (pass.stop_token().stop_requested())
    return fail(AppError::auth(std::string(kSignInCancelledText)));

  std::shared_ptr<Opener> opener = state.opener;
  std::shared_ptr<AddressToClients> to_clients;
  const bool clients_hear = state.engine && state.engine->events();
  if (no_browser && !clients_hear) return fail(engine_not_ready());
  if (clients_hear) {
    to_clients = std::make_shared<AddressToClients>(state.engine->events(),
                                                    no_browser ? nullptr : std::move(opener));
    opener = to_clients;
  }
  BrowserSignInOptions options{
      .auth_url = state.oauth_auth_url.empty() ? std::string(kGoogleAuthUrl) : state.oauth_auth_url,
      .opener = std::move(opener),
      .clock = state.clock,
      .limits = {},
      .stop = pass.stop_token(),
      .port = port,
      .on_listening = [to_clients, gate = state.sign_in_gate](std::uint16_t bound) {
        gate->set_listening_port(bound);
        if (to_clients) to_clients->listening_on(bound);
      }};
  log_info(kAuthLog, "Google sign-in waiting for the browser");
  auto tokens = sign_in_with_browser(state.tokens, options);
  if (!tokens) {
    // Whoever waits on the gate (a terminal, a page) learns why it ended;
    // an administrator reading the log does too.
    const std::string why = state.sign_in_gate->cancel_reason();
    if (!why.empty())
      log_info(kAuthLog, "waiting Google sign-in ended: cancelled ({})", why);
    else
      log_info(kAuthLog, "waiting Google sign-in ended: {}", tokens.error().message());
    return fail(std::move(tokens.error()));
  }
  auto status = keep_signed_in_account(state, *tokens);
  if (status)
    log_info(kAuthLog, "waiting Google sign-in ended: signed in as {}",
             status->userEmail.value_or("an unnamed account"));
  else
    log_info(kAuthLog, "waiting Google sign-in ended: {}", status.error().message());
  return status;
}

Result<AuthStatus> run_grant_sign_in(AppState& state, std::string_view line) {
  // Read first: a garbled line is refused without Google being asked.
  const SignInGrant grant = TV_TRY(read_grant_line(line));
  SignInGate::Pass pass = state.sign_in_gate->try_enter();
  if (!pass) return fail(AppError::invalid_input(std::string(kSignInBusyText)));
  const std::optional<OAuthConfig> client = TV_TRY(resolve_oauth_client(state.tokens.db));
  if (!client) return fail(AppError::auth(std::string(kNoClientForSignInText)));
  StoredTokens tokens = TV_TRY(redeem_grant(token_endpoint_of(state.tokens), *client, grant));

  // Drive names the account before anything is stored: a grant whose account
  // cannot be named leaves the store and the account in use as they were.
  const std::optional<OwnedTokens> before = cached_tokens(state.tokens);
  set_cached_tokens(state.tokens, OwnedTokens{std::nullopt, tokens});
  auto about = get_drive_about(state.drive);
  if (!about || !about->userEmail || trim_unicode(*about->userEmail).empty()) {
    set_cached_tokens(state.tokens, before);
    if (!about) return fail(std::move(about.error()));
    return fail(AppError::auth("Google Drive không cho biết tài khoản của dòng đăng nhập này."));
  }
  return keep_signed_in_account(state, tokens);
}

}  // namespace tessavon

namespace tessavon::commands {

Result<AuthStatus> get_auth_status(AppState& state) {
  return build_auth_status(state);
}

Result<AuthStatus> start_oauth_login(AppState& state, std::uint64_t received,
                                     std::optional<bool> no_browser,
                                     std::optional<std::uint16_t> port) {
  return run_oauth_login(state, received, no_browser.value_or(false), port.value_or(0));
}

Result<AuthStatus> sign_in_with_grant(AppState& state, const std::string& grant) {
  return run_grant_sign_in(state, grant);
}

Status finish_sign_in_with_address(AppState& state, const std::string& address) {
  // Read first: a paste without Google's values reaches no listener.
  const CallbackParams params = TV_TRY(read_pasted_address(address));
  const std::uint16_t port = state.sign_in_gate->listening_port();
  if (port == 0) return fail(AppError::invalid_input(std::string(kNoSignInWaitingText)));
  // The listener answers once the code is exchanged with Google.
  return deliver_pasted_callback(port, params, std::chrono::seconds(60));
}

bool cancel_sign_in(AppState& state, std::uint64_t received) {
  return state.sign_in_gate->cancel(received, "a cancel was asked for");
}

Result<AuthStatus> sign_out(AppState& state) {
  TV_CHECK(sign_out_account(state.tokens));
  clear_folder_cache(state.drive);
  return build_auth_status(state);
}

Result<AuthStatus> switch_google_account(AppState& state, const std::string& email) {
  TV_CHECK(switch_account(state.tokens, email));
  clear_folder_cache(state.drive);
  return build_auth_status(state);
}

Result<AuthStatus> remove_google_account(AppState& state, const std::string& email,
                                         bool cancel_tasks) {
  // An address that is not signed in is a caller's mistake (a typing error,
  // a page that is behind), not a removal that succeeded.
  const AccountsRegistry registry = load_accounts_registry(state.tokens.db);
  const bool active = registry.active_email && email_matches(*registry.active_email, email);
  if (!active && listed_emails(state.tokens.db, email).empty())
    return fail(AppError::invalid_input(fmt::format(
        "Không tìm thấy tài khoản {} trong danh sách đã đăng nhập.", trim_unicode(email))));
  if (state.engine) {
    const auto accounts = listed_emails(state.tokens.db, email);
    std::size_t remaining = 0;
    for (const auto& account : accounts) remaining += state.engine->unfinished_tasks_of(account);
    if (remaining > 0 && !cancel_tasks)
      return fail(AppError::invalid_input(account_has_tasks_text(trim_unicode(email), remaining)));
    for (const auto& account : accounts) TV_CHECK(state.engine->cancel_tasks_of(account));
  }
  TV_CHECK(remove_account(state.tokens, email));
  clear_folder_cache(state.drive);
  return build_auth_status(state);
}

Result<AuthStatus> save_oauth_config(AppState& state, const std::string& client_id,
                                     const std::string& client_secret) {
  OAuthConfig stored =
      TV_TRY(store_oauth_config(state.tokens.db, OAuthConfig{client_id, client_secret}));
  return quick_auth_status(state, stored);
}

Result<AuthStatus> import_oauth_json(AppState& state, const std::string& json_content) {
  std::optional<OAuthConfig> client = oauth_client_from_json(json_content);
  if (!client) return fail(AppError::invalid_input(std::string(kUnusableClientFileText)));
  OAuthConfig valid = TV_TRY(validate_oauth_config(*client));
  OAuthConfig stored = TV_TRY(store_oauth_config(state.tokens.db, valid));
  return quick_auth_status(state, stored);
}

Result<AuthStatus> reset_oauth_config(AppState& state) {
  TV_CHECK(kv_delete(state.tokens.db, kOAuthConfigKey));
  return build_auth_status(state);
}

}  // namespace tessavon::commands
