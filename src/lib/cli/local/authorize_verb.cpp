/*
 * Signs in with a browser without any engine. client_of picks the OAuth client, browser_grant
 * waits for the consent with a stop token that a watcher thread triggers once InterruptWatch
 * catches a signal, and the grant line carrying the refresh token goes to stdout alone.
 * ConsentAddress serves as the opener, printing the consent address on stderr.
 */
#include "lib/cli/local/authorize_verb.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "auth/oauth_config.hpp"
#include "auth/oauth_login.hpp"
#include "auth/sign_in_grant.hpp"
#include "base/read_file.hpp"
#include "lib/cli/account_verbs.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_link.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/interrupt_watch.hpp"
#include "platform/opener.hpp"
#include "store/db.hpp"

namespace tessavon::cli {

namespace {

// Prints the consent address and opens it here unless told not to.
class ConsentAddress final : public Opener {
 public:
  explicit ConsentAddress(bool open_browser) : open_browser_(open_browser) {}
  // Returns success even when the desktop opener fails, so the address printed above can still be
  // used and the sign-in goes on.
  Status open_url(std::string_view url) override {
    std::fprintf(stderr, "Mở địa chỉ này trong trình duyệt để đăng nhập Google:\n%.*s\n",
                 static_cast<int>(url.size()), url.data());
    if (open_browser_) {
      if (auto opened = DesktopOpener().open_url(url); !opened)
        std::fprintf(stderr, "tessavon: %s\n", opened.error().message().c_str());
    }
    return {};
  }
  Status reveal(const std::filesystem::path&) override {
    return fail(AppError::invalid_input("no file manager here"));
  }

 private:
  bool open_browser_;
};

// The client given (--file, --id/--secret), else the one stored in the data
// folder when there is one, else the built-in one.
std::expected<OAuthConfig, std::pair<int, std::string>> client_of(const CliRequest& r) {
  auto wrong = [](int code, std::string text) {
    return std::unexpected(std::pair{code, std::move(text)});
  };
  // A client file takes precedence over --id, which takes precedence over the stored client, then
  // the built-in one.
  if (!r.client_file.empty()) {
    auto content = read_whole_file(r.client_file);
    if (!content)
      return wrong(kExitError,
                   fmt::format("không đọc được {}: {}", r.client_file, content.error().message()));
    auto client = oauth_client_from_json(*content);
    // JSON that does not read as a desktop client is a usage error, while an unreadable file is a
    // plain error.
    if (!client)
      return wrong(kExitUsage,
                   "File JSON không đúng định dạng Google Cloud OAuth Desktop "
                   "Credentials.");
    auto valid = validate_oauth_config(*client);
    if (!valid) return wrong(kExitUsage, valid.error().message());
    return std::move(*valid);
  }
  if (!r.client_id.empty()) {
    auto secret = client_secret_of(r);
    if (!secret) return wrong(kExitUsage, "không có Client Secret nào trên stdin");
    auto valid = validate_oauth_config(OAuthConfig{r.client_id, *secret});
    if (!valid) return wrong(kExitUsage, valid.error().message());
    return std::move(*valid);
  }
  // A data folder is only read, and only when it holds a database already.
  if (auto dir = data_dir_of(r.global); dir && std::filesystem::exists(*dir / kDbFileName)) {
    // A database that does not open, or holds no custom client, falls through to the built-in
    // client without a message.
    if (auto db = open_db(*dir)) {
      if (auto stored = load_custom_oauth_config(*db); stored && *stored)
        return std::move(**stored);
    }
  }
  if (auto builtin = builtin_oauth_client()) return std::move(*builtin);
  // With no client anywhere, the failure is a sign-in one.
  return wrong(kExitSignIn, no_client_hint());
}

}  // namespace

int run_accounts_authorize(const CliRequest& r) {
  auto client = client_of(r);
  if (!client) return fail(client.error().first, client.error().second);
  auto endpoint = standalone_token_endpoint(
      r.global.oauth_token_url.empty() ? std::string(kGoogleTokenUrl) : r.global.oauth_token_url);
  if (!endpoint) return fail(kExitError, endpoint.error().message());

  // Ctrl-C ends the wait for the browser; the listener closes with it.
  InterruptWatch interrupts;
  std::stop_source stop;
  // Polls every 100 ms; it ends when asked to or when a signal is caught, and only the latter
  // stops browser_grant.
  std::jthread watch([&interrupts, &stop](std::stop_token done) {
    while (!done.stop_requested() && !interrupts.caught())
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (interrupts.caught()) stop.request_stop();
  });
  BrowserSignInOptions options{
      .auth_url =
          r.global.oauth_auth_url.empty() ? std::string(kGoogleAuthUrl) : r.global.oauth_auth_url,
      .opener = std::make_shared<ConsentAddress>(!r.no_browser),
      .clock = nullptr,
      .limits = {},
      .stop = stop.get_token(),
      .port = parse_port(r.port).value_or(0),
      .on_listening = [](std::uint16_t port) {
        std::fprintf(stderr, "Google trả lời về cổng %u trên 127.0.0.1 của máy này.\n",
                     static_cast<unsigned>(port));
      }};
  auto tokens = browser_grant(*endpoint, *client, options);
  // Joined before `caught` is read, so the thread no longer touches `interrupts` or `stop`.
  watch.request_stop();
  watch.join();
  if (const int sig = interrupts.caught()) {
    std::fprintf(stderr, "tessavon: %s\n", std::string(kSignInCancelledText).c_str());
    // A caught signal wins over any grant result: SIGINT (2) exits 130, SIGTERM (15) exits 143.
    return 128 + sig;
  }
  if (!tokens) return fail(kExitSignIn, tokens.error().message());
  if (!tokens->refresh_token)
    return fail(kExitSignIn, "Google không gửi refresh token; hãy thử lại.");

  std::fprintf(stderr,
               "Đăng nhập xong. Dòng dưới đây chứa refresh token của tài khoản: giữ bí mật, chỉ "
               "dán nó vào `tessavon accounts sign-in --paste` trên máy chủ, rồi xoá nó khỏi "
               "nơi đã chép. Tessavon không lưu nó ở máy này.\n");
  // Flushed so the warning comes out before the token line that print_line writes.
  std::fflush(stderr);
  print_line(grant_line(SignInGrant{client->clientId, *tokens->refresh_token}));
  return kExitOk;
}

}  // namespace tessavon::cli
