#include "auth/account_ops.hpp"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "support/drive_fixture.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;

TEST(AccountRegistryUpdateTest, ConcurrentChangesAreAllKept) {
  DriveFixture f({.signed_in = false});
  constexpr int kThreads = 16;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        remember_signed_in_account(f.tokens, "user" + std::to_string(i) + "@example.com",
                                   std::nullopt, std::nullopt);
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
  remember_signed_in_account(f.tokens, "new@example.com", "New", std::nullopt);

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
  remember_signed_in_account(f.tokens, " \t\u3000", "N", std::nullopt);
  EXPECT_EQ(kv_get(f.db, kAccountsRegistryKey).value(), std::nullopt);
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

TEST(RemoveAccountTest, TheLastAccountLeavesNoneActiveButTheLegacyEntryStays) {
  DriveFixture f({.signed_in = false});
  f.activate("a@x.y");
  f.store_tokens("a@x.y", 3600, "access-a");
  f.store_tokens(std::nullopt, 3600, "access-legacy");
  ASSERT_EQ(load_tokens(f.tokens)->access_token, "access-a");
  ASSERT_TRUE(remove_account(f.tokens, "a@x.y"));
  EXPECT_EQ(load_accounts_registry(f.db), AccountsRegistry{});
  EXPECT_FALSE(cached_tokens(f.tokens));
  EXPECT_EQ(load_tokens(f.tokens)->access_token, "access-legacy");
}

}  // namespace
}  // namespace tessavon
