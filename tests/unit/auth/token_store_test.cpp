/*
 * Tests where save_tokens and load_tokens put and find a record. That is an entry named for the
 * active account, a legacy entry when no account is active, or a private fallback file when the
 * record is too large or the store is unavailable. The tests also cover the shared in-memory
 * cache, when it is kept or left alone, and races between loads, saves and sign-out. HoldingStore
 * wraps the fixture's credential store and pauses one call, so another can run in the gap. The
 * last tests use the real Secret Service when a session bus exists, and in a child process check
 * the fallback file when no service is reachable.
 */
#include "auth/token_store.hpp"

#include <sys/stat.h>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account_ops.hpp"
#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "platform/memory_credential_store.hpp"
#include "platform/secret_service_store.hpp"
#include "support/drive_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace token_store_test {

using testing::DriveFixture;
using testing::DriveFixtureOptions;

// The refresh token r1 and type Bearer are fixed, so sample records differ only in access token
// and expiry.
StoredTokens sample(std::string access = "a1", std::int64_t expires_at = 1'700'003'600) {
  return StoredTokens{std::move(access), "r1", expires_at, "Bearer"};
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  // Returns 0 when stat fails, so a missing file fails a 0600 check instead of stopping the test.
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

DriveFixtureOptions signed_out() {
  return DriveFixtureOptions{.signed_in = false};
}

TEST(TokenStoreTest, SaveWithoutActiveAccountUsesLegacyEntry) {
  DriveFixture f(signed_out());
  ASSERT_TRUE(save_tokens(f.tokens, sample()));
  auto entries = f.credentials->entries();
  ASSERT_TRUE(entries.contains("google_oauth_tokens_v1"));
  EXPECT_EQ(entries.at("google_oauth_tokens_v1"), stored_tokens_json(sample()));
  // While the credential store works, no fallback file is written.
  EXPECT_FALSE(std::filesystem::exists(f.tokens.legacy_path));
  EXPECT_EQ(load_tokens(f.tokens), sample());
}

TEST(TokenStoreTest, ActiveAccountWithoutRecordFallsBackToLegacyAndCaches) {
  DriveFixture f(signed_out());
  f.store_tokens(std::nullopt, 3600, "legacy-access");
  f.activate("Someone@Example.com");
  // The account has no entry of its own, so the legacy record is returned and attributed to the
  // active account.
  auto owned = load_owned_tokens(f.tokens);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->tokens.access_token, "legacy-access");
  EXPECT_EQ(owned->account, "Someone@Example.com");
  // Cached: the store is not read again.
  f.credentials->set_available(false);
  EXPECT_EQ(load_tokens(f.tokens)->access_token, "legacy-access");
  EXPECT_TRUE(has_stored_tokens(f.tokens));
}

TEST(TokenStoreTest, NothingStoredLeavesCacheEmpty) {
  DriveFixture f(signed_out());
  EXPECT_EQ(load_tokens(f.tokens), std::nullopt);
  EXPECT_EQ(cached_tokens(f.tokens), std::nullopt);
  EXPECT_FALSE(has_stored_tokens(f.tokens));
}

TEST(TokenStoreTest, AccountEntryNamesFollowTheEmail) {
  DriveFixture f(signed_out());
  // The email is trimmed and lower-cased before it becomes part of the entry name.
  f.activate("  Mixed.Case@Example.COM ");
  ASSERT_TRUE(save_tokens(f.tokens, sample()));
  EXPECT_TRUE(f.credentials->entries().contains("google_oauth_token_v2:mixed.case@example.com"));
  // The trimmed lower-case form finds the same entry.
  auto again =
      read_stored_tokens(*f.credentials, token_user_name("mixed.case@example.com"),
                         fallback_token_path(f.tokens.legacy_path, "mixed.case@example.com"));
  EXPECT_EQ(again, sample());
}

TEST(TokenStoreTest, OversizedRecordGoesToPrivateFallbackFile) {
  DriveFixture f(signed_out());
  f.activate("big@example.com");
  // 1300 characters alone take 2600 bytes as UTF-16, which is already past the limit before the
  // other fields count, so the credential store is skipped.
  StoredTokens big = sample(std::string(1300, 'x'));  // over 2,560 bytes as UTF-16
  ASSERT_TRUE(save_tokens(f.tokens, big));
  auto file = fallback_token_path(f.tokens.legacy_path, "big@example.com");
  EXPECT_EQ(
      file.filename(),
      "tokens_946bd237c2f2ed770f3e183807852756025790d7b291e65755b63884b362755b.fallback.json");
  EXPECT_EQ(read_all(file), stored_tokens_json(big));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(f.credentials->entries().contains(token_user_name("big@example.com")));

  // With the cache empty, the load has to read the fallback file back.
  set_cached_tokens(f.tokens, std::nullopt);
  EXPECT_EQ(load_tokens(f.tokens), big);

  // A later record that fits goes to the credential store and removes the file.
  ASSERT_TRUE(save_tokens(f.tokens, sample()));
  // The file is removed, so a later load cannot find the larger, older record there.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(f.credentials->entries().contains(token_user_name("big@example.com")));
}

TEST(TokenStoreTest, UnavailableStoreUsesFallbackFile) {
  DriveFixture f(signed_out());
  f.credentials->set_available(false);
  ASSERT_TRUE(save_tokens(f.tokens, sample()));
  // The legacy entry's fallback is legacy_path itself, written with mode 0600.
  EXPECT_EQ(read_all(f.tokens.legacy_path), stored_tokens_json(sample()));
  EXPECT_EQ(mode_of(f.tokens.legacy_path), 0600u);
  set_cached_tokens(f.tokens, std::nullopt);
  EXPECT_EQ(load_tokens(f.tokens), sample());
}

TEST(TokenStoreTest, FailedSaveKeepsCacheAndReportsIo) {
  DriveFixture f(signed_out());
  ASSERT_TRUE(save_tokens(f.tokens, sample("old")));
  f.credentials->set_available(false);
  // The fallback folder cannot be made: a file stands where it should be.
  std::ofstream(f.dir / "blocker") << "x";
  // A regular file stands where the parent folder should be, so creating it fails and the save
  // reports Io.
  f.tokens.legacy_path = f.dir / "blocker" / "tokens.fallback.json";
  auto saved = save_tokens(f.tokens, sample("new"));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is(AppError::Kind::Io));
  // A failed save leaves the cache holding the last record that was saved.
  EXPECT_EQ(cached_tokens(f.tokens)->tokens.access_token, "old");
}

TEST(TokenStoreTest, UnreadableCredentialFallsBackToFile) {
  DriveFixture f(signed_out());
  ASSERT_TRUE(f.credentials->write("google_oauth_tokens_v1", "not json"));
  ASSERT_TRUE(std::filesystem::create_directories(f.dir / "sub") || true);
  std::ofstream(f.tokens.legacy_path) << stored_tokens_json(sample("from-file"));
  // The entry holds text that is not JSON, so the load moves on to the legacy file.
  EXPECT_EQ(load_tokens(f.tokens)->access_token, "from-file");
}

TEST(TokenStoreTest, DeleteRemovesEntryAndFileAndToleratesMissing) {
  DriveFixture f(signed_out());
  std::ofstream(f.tokens.legacy_path) << "x";
  ASSERT_TRUE(f.credentials->write("google_oauth_tokens_v1", stored_tokens_json(sample())));
  delete_stored_tokens(*f.credentials, "google_oauth_tokens_v1", f.tokens.legacy_path);
  EXPECT_TRUE(f.credentials->entries().empty());
  EXPECT_FALSE(std::filesystem::exists(f.tokens.legacy_path));
  // A second delete, with nothing left to remove, must still complete.
  delete_stored_tokens(*f.credentials, "google_oauth_tokens_v1", f.tokens.legacy_path);
}

TEST(TokenStoreTest, CopiesShareTheCache) {
  DriveFixture f(signed_out());
  // The copy shares the cache and the refresh lock, so a save through one is seen by the other
  // even after the store becomes unavailable.
  TokenStore copy = share_token_store(f.tokens);
  ASSERT_TRUE(save_tokens(copy, sample("shared")));
  f.credentials->set_available(false);
  EXPECT_EQ(load_tokens(f.tokens)->access_token, "shared");
  EXPECT_EQ(copy.refresh_lock, f.tokens.refresh_lock);
}

// A store that stops once in the middle of one kind of call until the test
// lets it go: a read after it has taken the record, a removal before it
// removes anything. Other work can then land in between.
class HoldingStore final : public CredentialStore {
 public:
  // FirstRead pauses after the inner read has returned its value; FirstRemove pauses before the
  // inner remove runs.
  enum class Hold { FirstRead, FirstRemove };
  HoldingStore(std::shared_ptr<CredentialStore> inner, Hold hold)
      : inner_(std::move(inner)), hold_(hold) {}
  Result<std::optional<std::string>> read(std::string_view user) override {
    auto value = inner_->read(user);
    if (hold_ == Hold::FirstRead) stop_once();
    return value;
  }
  Status write(std::string_view user, std::string_view secret) override {
    return inner_->write(user, secret);
  }
  Status remove(std::string_view user) override {
    if (hold_ == Hold::FirstRemove) stop_once();
    return inner_->remove(user);
  }

  void wait_until_held() { held_future_.wait(); }
  void release() { release_.set_value(); }

 private:
  void stop_once() {
    // exchange lets only the first matching call pause; later calls pass straight through.
    if (stopped_.exchange(true)) return;
    held_.set_value();
    // held_ tells the test this point has been reached, and the calling thread then blocks until
    // release is called.
    release_.get_future().wait();
  }

  std::shared_ptr<CredentialStore> inner_;
  Hold hold_;
  std::atomic<bool> stopped_{false};
  std::promise<void> held_;
  // Shared, so wait_until_held can be called more than once.
  std::shared_future<void> held_future_ = held_.get_future().share();
  std::promise<void> release_;
};

TEST(TokenStoreTest, ALoadThatReadTheStoreBeforeASaveDoesNotCacheTheOlderTokens) {
  DriveFixture f(signed_out());
  ASSERT_TRUE(save_tokens(f.tokens, sample("old")));
  auto held = std::make_shared<HoldingStore>(f.credentials, HoldingStore::Hold::FirstRead);
  TokenStore store = share_token_store(f.tokens);
  store.credentials = held;
  // An empty cache forces the loader to read through the held store.
  set_cached_tokens(store, std::nullopt);

  std::optional<OwnedTokens> loaded;
  std::jthread loader([&] { loaded = load_owned_tokens(store); });
  held->wait_until_held();  // the loader holds the "old" record now
  // new is saved while the loader still holds old; the loader must not then put old in the cache
  // over it.
  ASSERT_TRUE(save_owned_tokens(store, OwnedTokens{std::nullopt, sample("new")}));
  held->release();
  loader.join();

  ASSERT_TRUE(loaded.has_value());
  // The loader answers new, not the old record it had read.
  EXPECT_EQ(loaded->tokens.access_token, "new");
  ASSERT_TRUE(cached_tokens(store).has_value());
  EXPECT_EQ(cached_tokens(store)->tokens.access_token, "new");
}

TEST(TokenStoreTest, ALoadDuringASignOutDoesNotBringTheTokensBack) {
  DriveFixture f(signed_out());
  ASSERT_TRUE(save_tokens(f.tokens, sample("signed-in")));
  auto held = std::make_shared<HoldingStore>(f.credentials, HoldingStore::Hold::FirstRemove);
  TokenStore store = share_token_store(f.tokens);
  store.credentials = held;

  // Sign-out pauses just before removing the record.
  std::jthread signing_out([&] { ASSERT_TRUE(sign_out_account(store)); });
  held->wait_until_held();  // about to remove the record
  set_cached_tokens(store, std::nullopt);
  (void)load_owned_tokens(store);  // reads the record that is still there
  held->release();
  signing_out.join();

  // Once sign-out finishes, neither the cache nor the store has the tokens.
  EXPECT_FALSE(cached_tokens(store).has_value());
  EXPECT_FALSE(load_tokens(store).has_value());
}

TEST(TokenStoreTest, OwnedSaveDoesNotReplaceAnotherAccountsCache) {
  DriveFixture f(signed_out());
  set_cached_tokens(f.tokens, OwnedTokens{"b@x.com", sample("b-token")});
  ASSERT_TRUE(save_owned_tokens(f.tokens, OwnedTokens{"a@x.com", sample("a-token")}));
  EXPECT_EQ(cached_tokens(f.tokens)->tokens.access_token, "b-token");
  EXPECT_EQ(read_stored_tokens(*f.credentials, token_user_name("a@x.com"),
                               fallback_token_path(f.tokens.legacy_path, "a@x.com"))
                ->access_token,
            "a-token");
}

// The real Secret Service of the test session (scripts/with-test-session).
TEST(TokenStoreSecretServiceTest, RoundTripThroughTheKeyring) {
  // Without a session bus there is no Secret Service to talk to, so the test is skipped.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus with a secret service (scripts/with-test-session)";
  testing::TempDir dir;
  SecretServiceStore store;
  // The entry name is built from the test name, so it does not collide with other keyring entries.
  const std::string user =
      token_user_name(::testing::UnitTest::GetInstance()->current_test_info()->name() +
                      std::string("@keyring.test"));
  auto fallback = dir / "tokens_x.fallback.json";
  ASSERT_TRUE(write_stored_tokens(store, user, fallback, sample("keyring")));
  // The keyring write succeeded, so no fallback file exists.
  EXPECT_FALSE(std::filesystem::exists(fallback));
  EXPECT_EQ(read_stored_tokens(store, user, fallback), sample("keyring"));
  delete_stored_tokens(store, user, fallback);
  EXPECT_EQ(read_stored_tokens(store, user, fallback), std::nullopt);
}

// Without any Secret Service the record goes to the fallback file. Runs in a
// child process (the bus address is process-wide), which reports by its exit
// code: 0 when the file was written with mode 0600 and read back.
int write_without_service() {
  // Points at a socket path that does not exist, so no Secret Service can be reached.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessavon-bus", 1);
  testing::TempDir dir;
  auto fallback = dir / "tokens_y.fallback.json";
  // Bounds the wait on the unreachable bus to two seconds.
  SecretServiceStore store(SecretServiceOptions{.timeout = std::chrono::milliseconds(2000)});
  // Each failed step returns its own exit code, 1 to 4, so the death test shows where it stopped.
  if (!write_stored_tokens(store, "google_oauth_token_v2:y@x", fallback, sample("file"))) return 1;
  if (read_all(fallback) != stored_tokens_json(sample("file"))) return 2;
  if (mode_of(fallback) != 0600u) return 3;
  if (read_stored_tokens(store, "google_oauth_token_v2:y@x", fallback) != sample("file")) return 4;
  return 0;
}

TEST(TokenStoreSecretServiceTest, NoServiceWritesPrivateFallbackFile) {
  // The threadsafe style runs the child by re-executing the test binary instead of forking the
  // current process, which matters once earlier tests have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passes only if the child exits with code 0, and the setenv there never reaches this process.
  EXPECT_EXIT(std::exit(write_without_service()), ::testing::ExitedWithCode(0), "");
}

}  // namespace token_store_test
}  // namespace tessavon
