// Google sign-in through the browser: the OAuth 2.0 authorization-code flow
// with PKCE (S256) and a loopback redirect. The consent page opens in the
// default browser; its redirect reaches a listener on 127.0.0.1; the code is
// exchanged for tokens, which replace the token store's cache.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/loopback_listener.hpp"
#include "auth/oauth_config.hpp"
#include "auth/stored_tokens.hpp"
#include "auth/token_refresh.hpp"
#include "auth/token_store.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "platform/opener.hpp"

namespace tessavon {

inline constexpr std::string_view kGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kSignInScopes =
    "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/userinfo.email "
    "https://www.googleapis.com/auth/userinfo.profile";

inline constexpr std::string_view kNoClientForSignInText =
    "Vui lòng nhập Client ID & Client Secret trước khi đăng nhập Google.";
inline constexpr std::string_view kSignInBusyText =
    "Một phiên đăng nhập Google khác đang chờ trình duyệt. Vui lòng hoàn tất hoặc đợi phiên đó "
    "kết thúc rồi thử lại.";

// Lets one sign-in run at a time: the browser, the consent page and the
// token cache are shared, and two runs would answer each other's account.
// The run that holds the gate can be cancelled from another thread (the
// person closed the dialog): its wait for the browser ends at once.
class SignInGate {
 public:
  struct Options {
    // A cancelled run is on its way out, so a sign-in that meets it (the
    // person closed the dialog and pressed the banner's button at once) waits
    // this long for it to end instead of being refused as a second one.
    std::chrono::milliseconds cancelled_run_wait{std::chrono::seconds(10)};
    // Called when a sign-in starts that wait; for tests.
    std::function<void()> on_waiting;
  };

  // A held gate, released when it goes away; empty when another run holds it.
  class Pass {
   public:
    Pass(Pass&&) = default;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (lock_.owns_lock()) gate_->forget_run();
    }
    explicit operator bool() const { return lock_.owns_lock(); }
    // Stopped by cancel() while this pass is held.
    std::stop_token stop_token() const { return stop_; }

   private:
    friend class SignInGate;
    Pass(SignInGate* gate, std::unique_lock<std::timed_mutex> lock, std::stop_token stop)
        : gate_(gate), lock_(std::move(lock)), stop_(std::move(stop)) {}
    SignInGate* gate_;
    std::unique_lock<std::timed_mutex> lock_;
    std::stop_token stop_;
  };

  SignInGate() : SignInGate(Options{}) {}
  explicit SignInGate(Options options) : options_(std::move(options)) {}

  // `received` places the sign-in among the cancels in the order the person
  // asked for them (0: unordered). A cancel asked for after this sign-in but
  // carried out before it started leaves the pass stopped at once.
  Pass try_enter(std::uint64_t received = 0) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock && holder_cancelled()) {
      if (options_.on_waiting) options_.on_waiting();
      (void)lock.try_lock_for(options_.cancelled_run_wait);
    }
    if (!lock) return Pass(this, std::move(lock), {});
    std::lock_guard guard(run_mutex_);
    run_ = std::stop_source();  // a cancel meant for an earlier run has no effect here
    run_received_ = received;
    cancel_reason_.clear();
    if (received != 0 && received < cancelled_before_) {
      cancel_reason_ = "cancelled before it started";
      run_.request_stop();
    }
    return Pass(this, std::move(lock), run_.get_token());
  }

  // The loopback port the run that holds the gate listens on (0: none yet):
  // where an address pasted from another machine's browser is delivered.
  void set_listening_port(std::uint16_t port) { port_.store(port); }
  std::uint16_t listening_port() const { return port_.load(); }

  // Ends the wait of the run that holds the gate, and of a run asked for
  // before this cancel that has not started yet; nothing reaches a run asked
  // for after it. Unordered (0), it ends whichever run holds the gate.
  // `why` is kept for the run's line in the log. Answers whether a run that
  // holds the gate was ended by this call.
  bool cancel(std::uint64_t received = 0, std::string_view why = "cancel asked for") {
    std::lock_guard guard(run_mutex_);
    if (received != 0) cancelled_before_ = std::max(cancelled_before_, received);
    if (!run_.stop_possible() || run_.stop_requested()) return false;
    if (received != 0 && run_received_ >= received) return false;
    cancel_reason_ = std::string(why);
    return run_.request_stop();
  }

  // Why the run that holds the gate was cancelled (empty: it was not).
  std::string cancel_reason() {
    std::lock_guard guard(run_mutex_);
    return run_.stop_requested() ? cancel_reason_ : std::string();
  }

 private:
  bool holder_cancelled() {
    std::lock_guard guard(run_mutex_);
    return run_.stop_requested();
  }

  // Called by the holder's pass as it goes, so that a run that has just
  // taken the gate is never mistaken for the cancelled one before it.
  void forget_run() {
    std::lock_guard guard(run_mutex_);
    run_ = std::stop_source(std::nostopstate);
    run_received_ = 0;
    cancel_reason_.clear();
    port_.store(0);
  }

  const Options options_;
  std::timed_mutex mutex_;
  std::mutex run_mutex_;
  std::stop_source run_{std::nostopstate};
  std::uint64_t run_received_ = 0;
  std::uint64_t cancelled_before_ = 0;
  std::string cancel_reason_;
  std::atomic<std::uint16_t> port_{0};
};

struct AuthorizationRequest {
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;
  std::string state;
};

// `auth_url` with the request's pairs appended to its query (form-encoded,
// in the order Google documents). Auth "URL OAuth không hợp lệ: {}" when the
// address does not parse or is not http(s).
Result<std::string> authorization_url(std::string_view auth_url, const AuthorizationRequest& req);

struct BrowserSignInOptions {
  std::string auth_url{kGoogleAuthUrl};
  std::shared_ptr<Opener> opener;
  // Times the callback wait (and each connection's first read).
  std::shared_ptr<Clock> clock;
  CallbackWaitLimits limits;
  // Ends the wait for the browser with Auth kSignInCancelledText.
  std::stop_token stop;
  // The loopback port to listen on; 0: one the system picks.
  std::uint16_t port = 0;
  // Told the port once the listener is bound, before the browser is opened.
  std::function<void(std::uint16_t)> on_listening;
};

// The browser part and the code exchange for `client` at `endpoint`: binds
// the listener, opens the authorization URL, waits for the callback,
// exchanges the code and answers the browser. Answers the new tokens and
// keeps them nowhere.
Result<StoredTokens> browser_grant(const TokenEndpoint& endpoint, const OAuthConfig& client,
                                   const BrowserSignInOptions& options);

// Runs the browser part of a sign-in and the code exchange: resolves the
// OAuth client (custom, else built-in), binds the listener, opens the
// authorization URL (the only address this opens), waits for the callback,
// exchanges the code, answers the browser (success page only once the
// exchange succeeded, a failure page otherwise) and replaces the token cache
// with the new tokens, owned by no account until Drive names one. Answers
// the new tokens. Before the cache is replaced, a failure changes nothing.
Result<StoredTokens> sign_in_with_browser(const TokenStore& store,
                                          const BrowserSignInOptions& options);

}  // namespace tessavon
