#include "auth/account_ops.hpp"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "support/drive_fixture.hpp"
#include "support/log_capture.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;

// The tokens a status asks Drive with: those in use, put in the cache first
// when there are none.
StoredTokens in_use(DriveFixture& f) {
  if (auto owned = load_owned_tokens(f.tokens)) return owned->tokens;
  StoredTokens tokens{"access-x", "refresh-x", 0, "Bearer"};
  set_cached_tokens(f.tokens, OwnedTokens{std::nullopt, tokens});
  return tokens;
}

std::optional<StoredTokens> legacy_entry(DriveFixture& f) {
  return read_stored_tokens(*f.credentials, kLegacyTokenUserName, f.tokens.legacy_path);
}

std::optional<StoredTokens> account_entry(DriveFixture& f, const std::string& email) {
  return read_stored_tokens(*f.credentials, token_user_name(email),
                            fallback_token_path(f.tokens.legacy_path, email));
}

TEST(AccountRegistryUpdateTest, ConcurrentChangesAreAllKept) {
  DriveFixture f({.signed_in = false});
  constexpr int kThreads = 16;
  const StoredTokens tokens = in_use(f);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        (void)remember_signed_in_account(f.tokens, tokens,
                                         "user" + std::to_string(i) + "@example.com", std::nullopt,
                                         std::nullopt);
      });
    }
  }
  AccountsRegistry registry = load_accounts_registry(f.db);
  EXPECT_EQ(registry.accounts.size(), static_cast<std::size_t>(kThreads));
  ASSERT_TRUE(registry.active_email);
}

TEST(AccountRegistryUpdateTest, AnUnreadableRegistryIsKeptAsABackup) {
  DriveFixture f({.signed_in = false});
  const std::string damaged = R"({"active_email":"a@b.c","accounts":[{"email":"a@b.c"})";
  ASSERT_TRUE(kv_put(f.db, kAccountsRegistryKey, damaged));
  (void)remember_signed_in_account(f.tokens, in_use(f), "new@example.com", "New", std::nullopt);

  EXPECT_EQ(load_accounts_registry(f.db),
            (AccountsRegistry{"new@example.com", {{"new@example.com", "New", std::nullopt}}}));
  std::vector<std::filesystem::path> backups;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
    if (entry.path().filename().string().starts_with("google_accounts_v1.unreadable-"))
      backups.push_back(entry.path());
  ASSERT_EQ(backups.size(), 1u);
  std::ifstream in(backups[0]);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, damaged);
  EXPECT_EQ(std::filesystem::status(backups[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(AccountRegistryUpdateTest, AFailedChangeWritesNothing) {
  DriveFixture f({.signed_in = false});
  ASSERT_TRUE(kv_put(f.db, kAccountsRegistryKey, "[null,[]] x"));
  auto status = update_accounts_registry(f.db, f.dir.path(), [](AccountsRegistry& r) {
    r.active_email = "x";
    return Status(fail(AppError::auth("no")));
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "no");
  EXPECT_EQ(kv_get(f.db, kAccountsRegistryKey).value(), "[null,[]] x");
}

TEST(RememberAccountTest, BlankAddressRecordsNothing) {
  DriveFixture f;
  (void)remember_signed_in_account(f.tokens, in_use(f), " \t\u3000", "N", std::nullopt);
  EXPECT_EQ(kv_get(f.db, kAccountsRegistryKey).value(), std::nullopt);
}

// Drive's answer for tokens that are no longer in use (another account was
// switched to, or everyone signed out, while Drive was asked) files nothing.
TEST(RememberAccountTest, AnAnswerForTokensNoLongerInUseFilesNothing) {
  const StoredTokens old_grant{"access-old", "refresh-old", 0, "Bearer"};
  for (const bool signed_out : {false, true}) {
    SCOPED_TRACE(signed_out ? "signed out" : "another grant in use");
    DriveFixture f({.signed_in = false});
    ASSERT_TRUE(save_accounts_registry(f.db, {"b@x.y", {{"b@x.y", "B", {}}}}));
    if (!signed_out)
      set_cached_tokens(f.tokens,
                        OwnedTokens{"b@x.y", StoredTokens{"access-b", "refresh-b", 0, "Bearer"}});
    auto filed = remember_signed_in_account(f.tokens, old_grant, "a@x.y", "A", std::nullopt);
    ASSERT_TRUE(filed);
    EXPECT_FALSE(*filed);
    EXPECT_EQ(load_accounts_registry(f.db), (AccountsRegistry{"b@x.y", {{"b@x.y", "B", {}}}}));
    EXPECT_EQ(account_entry(f, "a@x.y"), std::nullopt);
  }
}

// A sign-in puts its new tokens in the cache without waiting for the
// account being filed: they must not end up under that account's name.
TEST(RememberAccountTest, ASignInMeanwhileDoesNotFileItsTokensUnderTheAccount) {
  DriveFixture f({.signed_in = false});
  const StoredTokens asked_with = in_use(f);
  const StoredTokens newcomer{"access-new", "refresh-new", 0, "Bearer"};
  struct Hook {
    DriveFixture* fixture;
    const StoredTokens* tokens;
    bool done = false;
  } hook{&f, &newcomer};
  // The sign-in lands while the registry is being written, after the check
  // that the tokens asked with are still in use.
  sqlite3* conn = lock_db(f.db).value().handle();
  sqlite3_update_hook(
      conn,
      [](void* data, int, const char*, const char*, sqlite3_int64) {
        auto* h = static_cast<Hook*>(data);
        if (h->done) return;
        h->done = true;
        set_cached_tokens(h->fixture->tokens, OwnedTokens{std::nullopt, *h->tokens});
      },
      &hook);
  auto filed = remember_signed_in_account(f.tokens, asked_with, "a@x.y", "A", std::nullopt);
  sqlite3_update_hook(conn, nullptr, nullptr);
  ASSERT_TRUE(hook.done);
  ASSERT_TRUE(filed);
  EXPECT_EQ(account_entry(f, "a@x.y"), asked_with);
  const std::optional<OwnedTokens> cached = cached_tokens(f.tokens);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->tokens, newcomer);
  EXPECT_EQ(cached->account, std::nullopt);
}

TEST(RemoveAccountTest, EveryListedCopyOfTheAddressGoes) {
  DriveFixture f({.signed_in = false});
  ASSERT_TRUE(save_accounts_registry(
      f.db, {"b@x.y", {{"A@x.y", {}, {}}, {"b@x.y", {}, {}}, {"a@X.y", {}, {}}}}));
  f.store_tokens("a@x.y", 3600);
  ASSERT_TRUE(remove_account(f.tokens, " a@x.Y "));
  EXPECT_EQ(load_accounts_registry(f.db), (AccountsRegistry{"b@x.y", {{"b@x.y", {}, {}}}}));
  EXPECT_FALSE(read_stored_tokens(*f.credentials, token_user_name("a@x.y"),
                                  fallback_token_path(f.tokens.legacy_path, "a@x.y")));
}

TEST(RemoveAccountTest, RemovingTheActiveAccountLeavesNoTokenAnywhere) {
  DriveFixture f({.signed_in = false});
  f.activate("a@x.y");
  f.store_tokens("a@x.y", 3600, "access-a", "refresh-a");
  // Another grant in the legacy entry: it must not sign anyone in afterwards.
  f.store_tokens(std::nullopt, 3600, "access-legacy", "refresh-legacy");
  ASSERT_EQ(load_tokens(f.tokens)->access_token, "access-a");
  ASSERT_TRUE(remove_account(f.tokens, "a@x.y"));
  EXPECT_EQ(load_accounts_registry(f.db), AccountsRegistry{});
  EXPECT_FALSE(cached_tokens(f.tokens));
  EXPECT_EQ(load_tokens(f.tokens), std::nullopt);
  EXPECT_EQ(read_stored_tokens(*f.credentials, kLegacyTokenUserName, f.tokens.legacy_path),
            std::nullopt);
}

// The journal says when an account signs in (once, not at every status
// read) and out, by its address only: no token ever reaches it.
TEST(AccountJournalTest, SignInAndSignOutEachLeaveOneLineWithTheAddressOnly) {
  testing::LogCapture log{"tessavon_lib::auth=info"};
  DriveFixture f({.signed_in = false});
  const StoredTokens grant = in_use(f);
  ASSERT_TRUE(remember_signed_in_account(f.tokens, grant, "a@x.y", "A", std::nullopt));
  ASSERT_TRUE(remember_signed_in_account(f.tokens, grant, "a@x.y", "A", std::nullopt));
  ASSERT_TRUE(sign_out_account(f.tokens));
  EXPECT_EQ(log.lines_with("Google account a@x.y signed in").size(), 1u);
  EXPECT_EQ(log.lines_with("Google account a@x.y signed out").size(), 1u);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(grant.access_token), std::string::npos) << line;
    EXPECT_EQ(line.find(*grant.refresh_token), std::string::npos) << line;
  }
}

TEST(LegacyEntryTest, RecordingTheAccountMovesItsTokensOutOfTheLegacyEntry) {
  // A sign-in while Drive's account request failed left the tokens in the
  // legacy entry; the next status names the account.
  DriveFixture f({.signed_in = false});
  f.store_tokens(std::nullopt, 3600, "access-l", "refresh-l");
  ASSERT_TRUE(load_tokens(f.tokens));
  ASSERT_TRUE(remember_signed_in_account(f.tokens, in_use(f), "a@x.y", std::nullopt, std::nullopt));
  EXPECT_EQ(legacy_entry(f), std::nullopt);
  ASSERT_TRUE(account_entry(f, "a@x.y"));
  EXPECT_EQ(account_entry(f, "a@x.y")->access_token, "access-l");

  // Signing out now leaves nobody signed in.
  ASSERT_TRUE(sign_out_account(f.tokens));
  EXPECT_FALSE(has_stored_tokens(f.tokens));
  EXPECT_EQ(account_entry(f, "a@x.y"), std::nullopt);
}

// A sign-in while Drive's account request failed left grant 1 in the legacy
// entry; a second sign-in named the account with grant 2. Whatever grant
// the legacy entry holds, naming the account takes it over or deletes it,
// so signing out leaves nothing that signs the user in again.
TEST(LegacyEntryTest, NamingAnAccountTakesOverOrDeletesTheLegacyEntryWhateverItsGrant) {
  struct Case {
    const char* what;
    const char* legacy_refresh;  // the grant in the legacy entry
  };
  for (const Case& c :
       {Case{"the grant in use", "refresh-2"}, Case{"an earlier grant", "refresh-1"}}) {
    SCOPED_TRACE(c.what);
    DriveFixture f({.signed_in = false});
    f.store_tokens(std::nullopt, 3600, "access-legacy", c.legacy_refresh);
    // The second sign-in's tokens, in use and not yet stored anywhere.
    set_cached_tokens(
        f.tokens, OwnedTokens{std::nullopt, StoredTokens{"access-2", "refresh-2", 0, "Bearer"}});
    ASSERT_TRUE(
        remember_signed_in_account(f.tokens, in_use(f), "a@x.y", std::nullopt, std::nullopt));
    EXPECT_EQ(legacy_entry(f), std::nullopt);
    ASSERT_TRUE(account_entry(f, "a@x.y"));
    EXPECT_EQ(account_entry(f, "a@x.y")->refresh_token, "refresh-2");

    ASSERT_TRUE(sign_out_account(f.tokens));
    set_cached_tokens(f.tokens, std::nullopt);  // as after a restart
    EXPECT_FALSE(has_stored_tokens(f.tokens));
    EXPECT_EQ(legacy_entry(f), std::nullopt);
    EXPECT_EQ(account_entry(f, "a@x.y"), std::nullopt);
  }
}

TEST(LegacyEntryTest, SignOutAlsoRemovesALegacyCopyOfTheAccountsGrant) {
  // As a copying version left it: the same grant under both entries, the
  // account's one refreshed since.
  DriveFixture f({.signed_in = false});
  f.activate("a@x.y");
  f.store_tokens("a@x.y", 3600, "access-new", "refresh-a");
  f.store_tokens(std::nullopt, 3600, "access-old", "refresh-a");
  ASSERT_TRUE(has_stored_tokens(f.tokens));
  ASSERT_TRUE(sign_out_account(f.tokens));
  EXPECT_EQ(legacy_entry(f), std::nullopt);
  EXPECT_FALSE(has_stored_tokens(f.tokens));
  EXPECT_EQ(load_tokens(f.tokens), std::nullopt);
}

TEST(LegacyEntryTest, RemovingAnAccountServedFromTheLegacyEntryRemovesIt) {
  // The active account has no entry of its own: its tokens come from the
  // legacy entry and are cached as the account's.
  DriveFixture f({.signed_in = false});
  f.activate("a@x.y");
  f.store_tokens(std::nullopt, 3600, "access-l", "refresh-l");
  ASSERT_EQ(load_tokens(f.tokens)->access_token, "access-l");
  ASSERT_TRUE(remove_account(f.tokens, "a@x.y"));
  EXPECT_EQ(legacy_entry(f), std::nullopt);
  EXPECT_FALSE(has_stored_tokens(f.tokens));
}

TEST(LegacyEntryTest, RemovingAnotherAccountLeavesTheLegacyEntryOfAnotherGrant) {
  DriveFixture f({.signed_in = false});
  ASSERT_TRUE(save_accounts_registry(f.db, {"a@x.y", {{"a@x.y", {}, {}}, {"b@x.y", {}, {}}}}));
  f.store_tokens("a@x.y", 3600, "access-a", "refresh-a");
  f.store_tokens("b@x.y", 3600, "access-b", "refresh-b");
  f.store_tokens(std::nullopt, 3600, "access-a", "refresh-a");
  ASSERT_TRUE(remove_account(f.tokens, "b@x.y"));
  ASSERT_TRUE(legacy_entry(f));
  EXPECT_EQ(legacy_entry(f)->refresh_token, "refresh-a");
  EXPECT_EQ(load_tokens(f.tokens)->access_token, "access-a");
}

TEST(FallbackFileTest, AddressesThatDifferOnlyInPunctuationKeepTheirOwnTokens) {
  DriveFixture f({.signed_in = false});
  f.credentials->set_available(false);  // every record goes to its fallback file
  ASSERT_TRUE(
      save_accounts_registry(f.db, {"a.b@x.y", {{"a.b@x.y", {}, {}}, {"a-b@x.y", {}, {}}}}));
  f.store_tokens("a.b@x.y", 3600, "access-dot", "refresh-dot");
  f.store_tokens("a-b@x.y", 3600, "access-dash", "refresh-dash");
  EXPECT_NE(fallback_token_path(f.tokens.legacy_path, "a.b@x.y"),
            fallback_token_path(f.tokens.legacy_path, "a-b@x.y"));

  // Switching uses each account's own Drive.
  ASSERT_TRUE(switch_account(f.tokens, "a-b@x.y"));
  EXPECT_EQ(load_tokens(f.tokens)->access_token, "access-dash");
  ASSERT_TRUE(switch_account(f.tokens, "a.b@x.y"));
  EXPECT_EQ(load_tokens(f.tokens)->access_token, "access-dot");

  // Removing one leaves the other's tokens.
  ASSERT_TRUE(remove_account(f.tokens, "a.b@x.y"));
  EXPECT_EQ(account_entry(f, "a.b@x.y"), std::nullopt);
  ASSERT_TRUE(account_entry(f, "a-b@x.y"));
  EXPECT_EQ(account_entry(f, "a-b@x.y")->access_token, "access-dash");
}

}  // namespace
}  // namespace tessavon
