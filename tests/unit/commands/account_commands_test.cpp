/*
 * Runs the account and OAuth commands against AccountsHarness, whose f holds the database, the
 * credential store, the token cache and a scripted Drive server. Each test sets up accounts and
 * tokens, calls one commands:: function, and checks the auth-status JSON together with the stored
 * registry, the tokens stored per account, and the bearer token the last Drive about request
 * carried. Refusals must leave all of these as they were. The last test holds a Drive answer while
 * a switch or removal runs, to check that a late answer files nothing.
 */
#include "commands/account_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "base/ipc_error.hpp"

#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "commands/auth_status_build.hpp"
#include "store/statement.hpp"
#include "unit/commands/accounts_harness.hpp"

namespace tessavon {
namespace {

using testing::AccountsHarness;
using testing::DriveFixtureOptions;
using testing::DriveState;
using testing::Fault;

// The error text as the IPC layer shows it, with its kind prefix.
std::string ipc_text(const AppError& error) {
  return ipc_error_text(error);
}

// Gives the bare JSON literal that is spliced into the expected status wherever it depends on
// whether the build carries a built-in client.
std::string builtin_flag() {
  return AccountsHarness::builtin_flag();
}

// The status head of a test with the fixture's custom client
// ("test-client-id") in force.
std::string head(bool authenticated) {
  // The text ends with a comma so that the caller appends the user fields and "accounts".
  return std::string(R"({"configured":true,"authenticated":)") +
         (authenticated ? "true" : "false") + R"(,"hasBuiltinOauth":)" + builtin_flag() +
         R"(,"usingCustomOauth":true,"clientIdPreview":"test-client-id",)";
}

// The user fields as they read when no Drive answer was filed. The trailing comma lets "accounts"
// follow.
constexpr const char* kNoUser =
    R"("userEmail":null,"userName":null,"userPhoto":null,"storageUsed":null,"storageLimit":null,"needsSignIn":false,)";

// Reads an account's tokens by its user name, with the fallback file derived from the legacy path.
// nullopt means they are gone.
std::optional<StoredTokens> stored_for(AccountsHarness& h, const std::string& email) {
  return read_stored_tokens(*h.f.credentials, token_user_name(email),
                            fallback_token_path(h.f.tokens.legacy_path, email));
}

// Accounts A (active), B and C, each with its own stored tokens
// ("access-a", ...) that the Drive routes accept.
struct ThreeAccounts : AccountsHarness {
  // Each account's access token is also accepted by the fake OAuth side, so Drive calls with any
  // of them succeed. A constructor cannot use ASSERT, so a failed save throws instead.
  ThreeAccounts() {
    for (std::string who : {"a", "b", "c"}) {
      f.store_tokens(who + "@example.com", 3600, "access-" + who, "refresh-" + who);
      f.oauth.accept_access_token("access-" + who);
    }
    AccountsRegistry registry{"a@example.com",
                              {{"a@example.com", "A", std::nullopt},
                               {"b@example.com", "B", "https://photos/b"},
                               {"c@example.com", "C", std::nullopt}}};
    if (!save_accounts_registry(f.db, registry)) throw std::runtime_error("registry");
  }
  // What about.get will answer from now on.
  void drive_user(std::string email, std::optional<std::string> name) {
    // Photo is cleared and usage set to "5", which shows up as "storageUsed":5 in the status.
    f.server.with_drive([&](DriveState& d) {
      d.account.email_address = email;
      d.account.display_name = name;
      d.account.photo_link = std::nullopt;
      d.account.usage = "5";
    });
  }
  // The Authorization header of the newest about request, or "" when there was none. It shows
  // whose tokens a command used.
  std::string last_bearer() {
    auto about = f.server.requests_to("/drive/v3/about");
    return about.empty() ? "" : about.back().header("Authorization").value_or("");
  }
};

TEST(SwitchAccountTest, FindsTheAccountWhateverItsCaseAndBlanks) {
  ThreeAccounts h;
  h.drive_user("b@example.com", "Bee");
  auto answer = commands::switch_google_account(h.state, "  B@EXAMPLE.com\t");
  ASSERT_TRUE(answer) << answer.error().debug_string();
  // B's registry entry is rewritten from the Drive answer: the name becomes "Bee" and the stored
  // photo link becomes null.
  EXPECT_EQ(auth_status_json(*answer),
            head(true) +
                R"("userEmail":"b@example.com","userName":"Bee","userPhoto":null,)"
                R"("storageUsed":5,"storageLimit":16106127360,"needsSignIn":false,"accounts":[)"
                R"({"email":"a@example.com","name":"A","photoUrl":null},)"
                R"({"email":"b@example.com","name":"Bee","photoUrl":null},)"
                R"({"email":"c@example.com","name":"C","photoUrl":null}]})");
  EXPECT_EQ(load_accounts_registry(h.f.db).active_email, "b@example.com");
  EXPECT_EQ(h.last_bearer(), "Bearer access-b");
  EXPECT_EQ(cached_tokens(h.f.tokens)->tokens.access_token, "access-b");
}

TEST(SwitchAccountTest, RefusalsChangeNothing) {
  ThreeAccounts h;
  // Deleting C's tokens makes C listed but without a session, so switching to it takes the
  // "expired" refusal.
  delete_stored_tokens(*h.f.credentials, token_user_name("c@example.com"),
                       fallback_token_path(h.f.tokens.legacy_path, "c@example.com"));
  ASSERT_TRUE(has_stored_tokens(h.f.tokens));  // fills the cache with A's tokens
  const AccountsRegistry before = load_accounts_registry(h.f.db);

  auto missing = commands::switch_google_account(h.state, " x@example.com ");
  ASSERT_FALSE(missing);
  EXPECT_EQ(ipc_text(missing.error()),
            "Lỗi xác thực Google OAuth: Không tìm thấy tài khoản x@example.com trong danh sách đã "
            "đăng nhập.");
  auto expired = commands::switch_google_account(h.state, "C@example.com");
  ASSERT_FALSE(expired);
  EXPECT_EQ(ipc_text(expired.error()),
            "Lỗi xác thực Google OAuth: Phiên đăng nhập của c@example.com đã hết hạn. Vui lòng "
            "đăng nhập lại.");

  // After both refusals, the registry, the cached tokens of A and the absence of any about request
  // all show that nothing ran past the checks.
  EXPECT_EQ(load_accounts_registry(h.f.db), before);
  EXPECT_EQ(cached_tokens(h.f.tokens)->tokens.access_token, "access-a");
  EXPECT_TRUE(h.f.server.requests_to("/drive/v3/about").empty());
}

TEST(RemoveAccountTest, RemovingTheActiveOfThreeActivatesTheNext) {
  ThreeAccounts h;
  ASSERT_TRUE(has_stored_tokens(h.f.tokens));
  h.drive_user("b@example.com", "B");
  // Removing the active A makes the next listed account, B, active. The status is then asked with
  // B's tokens.
  auto answer = commands::remove_google_account(h.state, " A@Example.com ");
  ASSERT_TRUE(answer) << answer.error().debug_string();
  EXPECT_EQ(auth_status_json(*answer),
            head(true) +
                R"("userEmail":"b@example.com","userName":"B","userPhoto":null,)"
                R"("storageUsed":5,"storageLimit":16106127360,"needsSignIn":false,"accounts":[)"
                R"({"email":"b@example.com","name":"B","photoUrl":null},)"
                R"({"email":"c@example.com","name":"C","photoUrl":null}]})");
  EXPECT_EQ(load_accounts_registry(h.f.db).active_email, "b@example.com");
  EXPECT_EQ(stored_for(h, "a@example.com"), std::nullopt);
  EXPECT_TRUE(stored_for(h, "c@example.com"));
  EXPECT_EQ(h.last_bearer(), "Bearer access-b");
}

TEST(RemoveAccountTest, AnotherAccountLeavesTheActiveOneAlone) {
  ThreeAccounts h;
  h.drive_user("a@example.com", "A");
  // Removing C, which is not active, leaves A active and keeps using A's tokens.
  auto answer = commands::remove_google_account(h.state, "c@example.com");
  ASSERT_TRUE(answer);
  const AccountsRegistry after = load_accounts_registry(h.f.db);
  EXPECT_EQ(after.active_email, "a@example.com");
  ASSERT_EQ(after.accounts.size(), 2u);
  EXPECT_EQ(stored_for(h, "c@example.com"), std::nullopt);
  EXPECT_EQ(h.last_bearer(), "Bearer access-a");
}

// Removing an address that is not signed in did nothing and said it had
// succeeded; now it says which address it did not find, and touches nothing.
TEST(RemoveAccountTest, AnAccountThatIsNotSignedInIsNotFound) {
  ThreeAccounts h;
  const AccountsRegistry before = load_accounts_registry(h.f.db);
  for (const std::string email : {"x@example.com", " x@example.com\t", "", "a@example.co"}) {
    auto answer = commands::remove_google_account(h.state, email);
    ASSERT_FALSE(answer) << email;
    EXPECT_TRUE(answer.error().is(AppError::Kind::InvalidInput)) << email;
    EXPECT_EQ(ipc_text(answer.error()), "Dữ liệu đầu vào không hợp lệ: Không tìm thấy tài khoản " +
                                            trim_unicode(email) + " trong danh sách đã đăng nhập.");
  }
  EXPECT_EQ(load_accounts_registry(h.f.db), before);
  EXPECT_TRUE(stored_for(h, "a@example.com"));
  EXPECT_TRUE(stored_for(h, "b@example.com"));
}

// A SQLite trigger aborts any update of the registry row, so saving the registry fails. Because
// the registry is saved before tokens are deleted, the removal fails with a Database error and A's
// stored and cached tokens remain.
TEST(RemoveAccountTest, TheRegistryIsSavedBeforeTheTokensAreDeleted) {
  ThreeAccounts h;
  ASSERT_TRUE(has_stored_tokens(h.f.tokens));
  {
    // The block ends the guard before the command runs, so the command can take the lock itself.
    auto guard = lock_db(h.f.db);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->exec(
        "CREATE TRIGGER keep_registry BEFORE UPDATE ON kv_store WHEN NEW.key = "
        "'google_accounts_v1' BEGIN SELECT RAISE(ABORT, 'registry is read-only'); END;"));
  }
  const AccountsRegistry before = load_accounts_registry(h.f.db);
  auto answer = commands::remove_google_account(h.state, "a@example.com");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is(AppError::Kind::Database)) << answer.error().debug_string();
  // The account is still listed, so its tokens must still be there.
  EXPECT_EQ(load_accounts_registry(h.f.db), before);
  EXPECT_TRUE(stored_for(h, "a@example.com"));
  EXPECT_EQ(cached_tokens(h.f.tokens)->tokens.access_token, "access-a");
}

TEST(SignOutTest, SigningOutForgetsTheActiveAccount) {
  ThreeAccounts h;
  h.drive_user("b@example.com", "B");
  auto answer = commands::sign_out(h.state);
  ASSERT_TRUE(answer) << answer.error().debug_string();
  // Signing out of A removes A's tokens and activates the next account, B, just as removing the
  // active one does.
  EXPECT_EQ(load_accounts_registry(h.f.db).active_email, "b@example.com");
  EXPECT_EQ(stored_for(h, "a@example.com"), std::nullopt);
  EXPECT_EQ(h.last_bearer(), "Bearer access-b");
}

// Only legacy tokens exist here and no account is listed. Signing out clears the cache, the legacy
// file and the legacy credential entry.
TEST(SignOutTest, WithoutAnAccountTheLegacyEntryGoes) {
  AccountsHarness h({.signed_in = true});
  ASSERT_TRUE(has_stored_tokens(h.f.tokens));
  auto answer = commands::sign_out(h.state);
  ASSERT_TRUE(answer) << answer.error().debug_string();
  EXPECT_EQ(auth_status_json(*answer), head(false) + kNoUser + R"("accounts":[]})");
  EXPECT_FALSE(cached_tokens(h.f.tokens));
  EXPECT_FALSE(std::filesystem::exists(h.f.tokens.legacy_path));
  // A failed read counts here as no entry.
  EXPECT_FALSE(h.f.credentials->read(kLegacyTokenUserName).value_or(std::nullopt));
  // Nothing left to delete is no error.
  EXPECT_TRUE(commands::sign_out(h.state));
}

TEST(SaveOAuthConfigTest, StoresTheTrimmedClientAndAnswersTheShortStatus) {
  AccountsHarness h({.signed_in = true});
  // Both values are trimmed of blanks, tabs and newlines. The 21-byte id gives the preview
  // "1234567890...defghXYZ", its first 10 and last 8 bytes. No Drive request is made.
  auto answer = commands::save_oauth_config(h.state, "  1234567890abcdefghXYZ \n", "\tsecret ");
  ASSERT_TRUE(answer) << answer.error().debug_string();
  EXPECT_EQ(auth_status_json(*answer),
            R"({"configured":true,"authenticated":true,"hasBuiltinOauth":)" + builtin_flag() +
                R"(,"usingCustomOauth":true,"clientIdPreview":"1234567890...defghXYZ",)"
                R"("userEmail":null,"userName":null,"userPhoto":null,)"
                R"("storageUsed":null,"storageLimit":null,"needsSignIn":false,"accounts":[]})");
  EXPECT_EQ(load_custom_oauth_config(h.f.db).value(),
            (OAuthConfig{"1234567890abcdefghXYZ", "secret"}));
  EXPECT_TRUE(h.f.server.requests_to("/drive/v3/about").empty());

  // A blank secret is refused, and the earlier client stays stored.
  auto blank = commands::save_oauth_config(h.state, "id", "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(ipc_text(blank.error()),
            "Dữ liệu đầu vào không hợp lệ: Client ID và Client Secret không được để trống.");
  EXPECT_EQ(load_custom_oauth_config(h.f.db)->value().clientId, "1234567890abcdefghXYZ");
}

// One import: the JSON text and the client it must store, or the error text when stored is empty.
struct ImportCase {
  std::string name;
  std::string json;
  std::optional<OAuthConfig> stored;  // absent: the command fails with `error`
  std::string error;
};

TEST(ImportOAuthJsonTest, ClientFilesAndTheirFaults) {
  const std::string unusable =
      "Dữ liệu đầu vào không hợp lệ: File JSON không đúng định dạng Google Cloud OAuth Desktop "
      "Credentials.";
  const std::string blank =
      "Dữ liệu đầu vào không hợp lệ: Client ID và Client Secret không được để trống.";
  // An "installed" body wins over "web", a null one falls back to "web", and a flat
  // clientId/clientSecret object is also accepted. A blank installed id is refused with the blank
  // message rather than falling back to "web".
  const std::vector<ImportCase> cases = {
      {"desktop client file",
       R"({"installed":{"client_id":" inst.apps ","project_id":"p","auth_uri":"https://a",)"
       R"("client_secret":"GOCSPX-i","redirect_uris":["http://localhost"]}})",
       OAuthConfig{"inst.apps", "GOCSPX-i"}, ""},
      {"web client file", R"({"web":{"client_id":"web.apps","client_secret":"GOCSPX-w"}})",
       OAuthConfig{"web.apps", "GOCSPX-w"}, ""},
      {"both bodies: installed wins",
       R"({"web":{"client_id":"w","client_secret":"ws"},"installed":{"client_id":"i",)"
       R"("client_secret":"is"}})",
       OAuthConfig{"i", "is"}, ""},
      {"installed null, web used",
       R"({"installed":null,"web":{"client_id":"w","client_secret":"ws"}})", OAuthConfig{"w", "ws"},
       ""},
      {"an OAuthConfig object", R"({"clientId":"cfg-id","clientSecret":"cfg-secret"})",
       OAuthConfig{"cfg-id", "cfg-secret"}, ""},
      {"installed without a secret", R"({"installed":{"client_id":"i"}})", std::nullopt, unusable},
      {"neither body", R"({"other":{}})", std::nullopt, unusable},
      {"not JSON", "client_id=x", std::nullopt, unusable},
      {"blank installed id, valid web",
       R"({"installed":{"client_id":"  ","client_secret":"s"},"web":{"client_id":"w",)"
       R"("client_secret":"ws"}})",
       std::nullopt, blank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case, so a failure can be checked against the fixture's own client
    // "test-client-id".
    AccountsHarness h;
    auto answer = commands::import_oauth_json(h.state, c.json);
    if (c.stored) {
      ASSERT_TRUE(answer) << answer.error().debug_string();
      EXPECT_EQ(load_custom_oauth_config(h.f.db).value(), c.stored);
      EXPECT_NE(auth_status_json(*answer).find(R"("clientIdPreview":")" +
                                               client_id_preview(c.stored->clientId) + "\""),
                std::string::npos)
          << auth_status_json(*answer);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(ipc_text(answer.error()), c.error);
      EXPECT_EQ(load_custom_oauth_config(h.f.db)->value().clientId, "test-client-id");
    }
  }
}

// Once the custom row is gone, "configured" and the preview follow the built-in client when the
// build has one, and are false and null otherwise.
TEST(ResetOAuthConfigTest, RemovesTheCustomClient) {
  AccountsHarness h;
  auto answer = commands::reset_oauth_config(h.state);
  ASSERT_TRUE(answer) << answer.error().debug_string();
  // The outer value() unwraps the read, and nullopt means no row is left.
  EXPECT_EQ(kv_get(h.f.db, kOAuthConfigKey).value(), std::nullopt);
  const auto builtin = builtin_oauth_client();
  const std::string preview =
      builtin ? "\"" + client_id_preview(builtin->clientId) + "\"" : std::string("null");
  EXPECT_EQ(auth_status_json(*answer), std::string(R"({"configured":)") + builtin_flag() +
                                           R"(,"authenticated":false,"hasBuiltinOauth":)" +
                                           builtin_flag() +
                                           R"(,"usingCustomOauth":false,"clientIdPreview":)" +
                                           preview + "," + kNoUser + R"("accounts":[]})");
  // Again, with no row left: no error.
  EXPECT_TRUE(commands::reset_oauth_config(h.state));
}

// Preview boundary: an 18-byte id is shown whole. A 19-byte id is cut to its first 10 bytes,
// "...", and its last 8: "abcdefghij...12345678".
TEST(GetAuthStatusTest, PreviewOfEighteenAndNineteenByteIdentifiers) {
  AccountsHarness h;
  ASSERT_TRUE(store_oauth_config(h.f.db, {"abcdefghij12345678", "s"}));
  EXPECT_EQ(auth_status_json(commands::get_auth_status(h.state).value()),
            R"({"configured":true,"authenticated":false,"hasBuiltinOauth":)" + builtin_flag() +
                R"(,"usingCustomOauth":true,"clientIdPreview":"abcdefghij12345678",)" + kNoUser +
                R"("accounts":[]})");
  ASSERT_TRUE(store_oauth_config(h.f.db, {"abcdefghijX12345678", "s"}));
  EXPECT_EQ(auth_status_json(commands::get_auth_status(h.state).value()),
            R"({"configured":true,"authenticated":false,"hasBuiltinOauth":)" + builtin_flag() +
                R"(,"usingCustomOauth":true,"clientIdPreview":"abcdefghij...12345678",)" + kNoUser +
                R"("accounts":[]})");
  EXPECT_TRUE(h.f.server.requests_to("/drive/v3/about").empty());
}

// A stored client that does not parse is a Json error. The status does not fall back to the
// built-in client.
TEST(GetAuthStatusTest, AnUnreadableCustomClientFailsWithoutFallingBack) {
  AccountsHarness h;
  ASSERT_TRUE(kv_put(h.f.db, kOAuthConfigKey, "not json"));
  auto answer = commands::get_auth_status(h.state);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is(AppError::Kind::Json));
  // rfind at position 0 checks only that the text starts with the prefix.
  EXPECT_EQ(ipc_text(answer.error()).rfind("Lỗi JSON: ", 0), 0u);
}

// With no client at all, the status reads no tokens and sends no request. The cache stays empty
// although tokens are stored.
TEST(GetAuthStatusTest, NoClientAtAllAsksNothingElse) {
  if (builtin_oauth_client()) GTEST_SKIP() << "this build carries a built-in client";
  AccountsHarness h({.signed_in = true});
  ASSERT_TRUE(kv_delete(h.f.db, kOAuthConfigKey));
  EXPECT_EQ(auth_status_json(commands::get_auth_status(h.state).value()),
            R"({"configured":false,"authenticated":false,"hasBuiltinOauth":false,)"
            R"("usingCustomOauth":false,"clientIdPreview":null,)" +
                std::string(kNoUser) + R"("accounts":[]})");
  EXPECT_FALSE(cached_tokens(h.f.tokens));
  EXPECT_TRUE(h.f.server.requests().empty());
}

TEST(GetAuthStatusTest, DriveUnreachableStillCountsAsSignedIn) {
  AccountsHarness h({.signed_in = true});
  // A 403 from Drive still leaves the status authenticated, with null user fields, and the
  // registry stays empty.
  h.f.server.script("GET", "/drive/v3/about", Fault::respond(403, "{}"));
  EXPECT_EQ(auth_status_json(commands::get_auth_status(h.state).value()),
            head(true) + kNoUser + R"("accounts":[]})");
  EXPECT_EQ(load_accounts_registry(h.f.db), AccountsRegistry{});
}

TEST(GetAuthStatusTest, DrivesAddressUpdatesTheKnownAccount) {
  AccountsHarness h({.signed_in = true});
  ASSERT_TRUE(save_accounts_registry(
      h.f.db, {std::nullopt, {{"tester@example.com", "Old", "https://old"}, {"z@x.y", "Z", {}}}}));
  h.f.server.with_drive([](DriveState& d) {
    d.account.email_address = " Tester@Example.COM ";
    d.account.display_name = std::nullopt;
    d.account.usage = "0";
  });
  auto answer = commands::get_auth_status(h.state);
  ASSERT_TRUE(answer);
  EXPECT_EQ(auth_status_json(*answer),
            head(true) + R"("userEmail":" Tester@Example.COM ","userName":null,)"
                         R"("userPhoto":"https://example.com/photo.png","storageUsed":0,)"
                         R"("storageLimit":16106127360,"needsSignIn":false,"accounts":[)"
                         R"({"email":"tester@example.com","name":null,)"
                         R"("photoUrl":"https://example.com/photo.png"},)"
                         R"({"email":"z@x.y","name":"Z","photoUrl":null}]})");
  EXPECT_EQ(load_accounts_registry(h.f.db).active_email, "Tester@Example.COM");
  // The legacy tokens in use are now also the account's own.
  EXPECT_EQ(stored_for(h, "tester@example.com")->access_token, "access-0");
  EXPECT_EQ(cached_tokens(h.f.tokens)->account, "Tester@Example.COM");
}

// A status whose Drive answer arrives after a switch or a removal replaced
// the tokens it was asked with: the late answer names the account of the old
// tokens, and filing it would make that account active again (or bring a
// removed one back) and store the tokens in use under its name. It files
// nothing; the status is asked again for the tokens in use.
TEST(GetAuthStatusTest, AnAnswerForTokensReplacedMeanwhileFilesNothing) {
  // meanwhile is the command that runs while the first about request is held. listed is the
  // registry order it must leave.
  struct Case {
    const char* name;
    std::function<Result<AuthStatus>(AppState&)> meanwhile;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {"switch",
       [](AppState& s) { return commands::switch_google_account(s, "b@example.com"); },
       {"a@example.com", "b@example.com", "c@example.com"}},
      {"removal",
       [](AppState& s) { return commands::remove_google_account(s, "a@example.com"); },
       {"b@example.com", "c@example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeAccounts h;
    ASSERT_TRUE(has_stored_tokens(h.f.tokens));  // A's tokens in use
    // The first about request is held until the test lets it go, then
    // answered as Drive answers A's tokens.
    std::promise<void> arrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    // Only the first about request is held and answered with A's identity, and false tells the
    // server it has been answered. Every other request returns true and reaches the Drive route,
    // which answers B after drive_user.
    h.f.server.add_guard([&](testing::Call& call, httplib::Response& response) {
      if (call.request.path != "/drive/v3/about" || !first.exchange(false)) return true;
      arrived.set_value();
      released.wait();
      response.status = 200;
      response.set_content(R"({"user":{"emailAddress":"a@example.com","displayName":"A"},)"
                           R"("storageQuota":{"usage":"1","limit":"16106127360"}})",
                           "application/json");
      return false;
    });
    // If an ASSERT leaves the loop early, this still releases the held server thread. The
    // future_error from a second set_value, after the normal release, is swallowed.
    struct Release {
      std::promise<void>& p;
      ~Release() {
        try {
          p.set_value();
        } catch (const std::future_error&) {
        }
      }
    } release_at_end{release};

    // get_auth_status runs on its own thread and blocks inside the held request. The wait of up to
    // 60 s makes sure the request is held before the switch or removal runs.
    auto late = std::async(std::launch::async, [&] { return commands::get_auth_status(h.state); });
    ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    h.drive_user("b@example.com", "B");
    auto changed = c.meanwhile(h.state);
    ASSERT_TRUE(changed) << changed.error().debug_string();
    // Released only after the tokens were replaced, so A's answer arrives late.
    release.set_value();
    auto answer = late.get();

    ASSERT_TRUE(answer) << answer.error().debug_string();
    EXPECT_NE(auth_status_json(*answer).find(R"("userEmail":"b@example.com")"), std::string::npos)
        << auth_status_json(*answer);
    const AccountsRegistry registry = load_accounts_registry(h.f.db);
    // The late answer named A, yet B stays active and the order is the one the command left. B's
    // tokens keep their own access token.
    EXPECT_EQ(registry.active_email, "b@example.com");
    std::vector<std::string> listed;
    for (const AccountSummary& account : registry.accounts) listed.push_back(account.email);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(stored_for(h, "b@example.com")->access_token, "access-b");
    const auto a = stored_for(h, "a@example.com");
    // A's tokens must remain only when A is still listed, that is after the switch, and must be
    // gone after the removal.
    EXPECT_EQ(a ? std::optional<std::string>(a->access_token) : std::nullopt,
              c.listed.front() == "a@example.com" ? std::optional<std::string>("access-a")
                                                  : std::nullopt);
    EXPECT_EQ(cached_tokens(h.f.tokens)->account, "b@example.com");
  }
}

}  // namespace
}  // namespace tessavon
