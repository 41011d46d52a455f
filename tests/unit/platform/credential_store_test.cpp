/*
 * Tests the limits on credential user names and secrets, the error kinds carried inside I/O
 * errors, and one read, write, overwrite, refuse and remove sequence. That sequence runs against
 * the in-memory store and, when a session bus is set, against the secret service store. Secrets
 * are measured in UTF-16 bytes, so a helper builds records of an exact UTF-16 size. The tests for
 * an unreachable service run in death-test children, so each child can choose its bus address
 * before the store first connects. Those children check that every call reports Unavailable rather
 * than succeeding or hanging.
 */
#include "platform/credential_store.hpp"

#include "dbus_fixture.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "platform/memory_credential_store.hpp"
#include "platform/secret_service_store.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

// Only ASCII is used, so each character is one UTF-16 unit of two bytes; `bytes / 2` must be at
// least 19, the prefix and tail lengths.
std::string record_of_utf16_bytes(std::size_t bytes) {
  // A JSON-like text whose UTF-16 form takes exactly `bytes` bytes (even).
  std::string s = "{\"access_token\":\"";
  const std::string tail = "\"}";
  // For 2560 bytes: 1280 characters minus 17 for the prefix and 2 for the tail leaves 1261 filler
  // characters.
  s += std::string(bytes / 2 - s.size() - tail.size(), 'a');
  return s + tail;
}

TEST(CredentialLimitsTest, SecretMeasuredAsUtf16) {
  // 2560 UTF-16 bytes is the largest secret accepted; 2562, one character more, is refused.
  EXPECT_TRUE(check_credential_limits("u", record_of_utf16_bytes(2560)));
  auto over = check_credential_limits("u", record_of_utf16_bytes(2562));
  ASSERT_FALSE(over);
  EXPECT_EQ(credential_error_kind(over.error()), CredentialErrorKind::Refused);

  // 1,280 characters fit; the same count of non-BMP characters takes twice
  // the units and does not.
  EXPECT_TRUE(check_credential_limits("u", std::string(1280 / 1, 'x')));
  std::string accented;
  // This makes 1280 characters and 3840 UTF-8 bytes, yet still 1280 UTF-16 units, so the limit is
  // not on UTF-8 length.
  for (int i = 0; i < 1280; ++i) accented += "ệ";  // 3 UTF-8 bytes, 1 UTF-16 unit
  EXPECT_TRUE(check_credential_limits("u", accented));
  std::string emoji;
  // Each emoji takes a surrogate pair, so 641 of them take 1282 units, two more than the 1280
  // allowed.
  for (int i = 0; i < 641; ++i) emoji += "\U0001F600";
  EXPECT_FALSE(check_credential_limits("u", emoji));
  // A lone 0xff byte is not valid UTF-8, so the secret is refused rather than measured.
  EXPECT_FALSE(check_credential_limits("u", std::string("\xff")));
}

TEST(CredentialLimitsTest, UserNameLength) {
  // 513 characters is the longest user name accepted.
  EXPECT_TRUE(check_credential_limits(std::string(513, 'u'), std::nullopt));
  auto r = check_credential_limits(std::string(514, 'u'), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(credential_error_kind(r.error()), CredentialErrorKind::Refused);
  // The stored target is the user name with the application's service suffix appended after a dot.
  EXPECT_EQ(credential_target("google_oauth_token_v2:a@b.c"),
            "google_oauth_token_v2:a@b.c.com.tessavon.desktop");
}

TEST(CredentialLimitsTest, ErrorKindsSurviveAsIoErrors) {
  for (auto kind : {CredentialErrorKind::Unavailable, CredentialErrorKind::Refused,
                    CredentialErrorKind::Failed}) {
    AppError e = credential_error(kind, "x");
    EXPECT_TRUE(e.is(AppError::Kind::Io));
    EXPECT_EQ(credential_error_kind(e), kind);
  }
  // A plain I/O error made from an errno carries no credential kind, so the kind is carried apart
  // from the Io category.
  EXPECT_EQ(credential_error_kind(AppError::io_errno(2)), std::nullopt);
  EXPECT_EQ(credential_error_kind(AppError::auth("x")), std::nullopt);
}

// The same behaviour from every store that is reachable.
void exercise_round_trip(CredentialStore& store) {
  // A fresh UUID keeps runs against a real keyring from meeting entries left behind by earlier
  // runs.
  const std::string user = "google_oauth_token_v2:test-" + uuid_v4() + "@example.com";
  auto missing = store.read(user);
  ASSERT_TRUE(missing) << missing.error().debug_string();
  EXPECT_EQ(*missing, std::nullopt);

  const std::string first =
      R"({"access_token":"ya29.a","refresh_token":null,"expires_at":1,"token_type":"Bearer"})";
  ASSERT_TRUE(store.write(user, first));
  EXPECT_EQ(store.read(user).value(), first);

  const std::string second = "Tiếng Việt ệ \U0001F600 \"quoted\"";
  ASSERT_TRUE(store.write(user, second));
  EXPECT_EQ(store.read(user).value(), second);

  // An oversized record is refused and the stored one stays.
  auto big = store.write(user, record_of_utf16_bytes(2562));
  ASSERT_FALSE(big);
  EXPECT_EQ(credential_error_kind(big.error()), CredentialErrorKind::Refused);
  EXPECT_EQ(store.read(user).value(), second);
  // Exactly at the limit is accepted and read back whole.
  ASSERT_TRUE(store.write(user, record_of_utf16_bytes(2560)));
  EXPECT_EQ(store.read(user).value(), record_of_utf16_bytes(2560));

  ASSERT_TRUE(store.remove(user));
  EXPECT_EQ(store.read(user).value(), std::nullopt);
  // Removing a user that is already gone still succeeds.
  EXPECT_TRUE(store.remove(user));  // already gone: still success
}

TEST(MemoryCredentialStoreTest, RoundTrip) {
  MemoryCredentialStore store;
  exercise_round_trip(store);
}

TEST(MemoryCredentialStoreTest, UnavailableFailsEveryCallAndKeepsEntries) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.write(std::string(kLegacyCredentialUser), "t"));
  // While unavailable, every call fails with Unavailable, but the stored entries are kept and read
  // back once availability returns.
  store.set_available(false);
  auto read = store.read("a");
  ASSERT_FALSE(read);
  EXPECT_EQ(credential_error_kind(read.error()), CredentialErrorKind::Unavailable);
  for (auto r : {store.write("a", "b"), store.remove(std::string(kLegacyCredentialUser))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(credential_error_kind(r.error()), CredentialErrorKind::Unavailable);
  }
  store.set_available(true);
  EXPECT_EQ(store.read(std::string(kLegacyCredentialUser)).value(), "t");
  EXPECT_EQ(store.entries().size(), 1u);
}

TEST(SecretServiceStoreTest, RealKeyringRoundTrip) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus with a secret service (scripts/with-test-session)";
  SecretServiceStore store;
  exercise_round_trip(store);
}

TEST(SecretServiceStoreTest, EntriesOfOneUserAreSeparateFromOthers) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus with a secret service (scripts/with-test-session)";
  SecretServiceStore store;
  // A store with another service name sees nothing written under the same user, so entries are
  // kept apart by service as well as by user.
  SecretServiceStore other_service({.service = "com.tessavon.desktop.test-other"});
  const std::string a = "a-" + uuid_v4();
  const std::string b = "b-" + uuid_v4();
  ASSERT_TRUE(store.write(a, "secret-a"));
  ASSERT_TRUE(store.write(b, "secret-b"));
  EXPECT_EQ(store.read(a).value(), "secret-a");
  EXPECT_EQ(other_service.read(a).value(), std::nullopt);
  ASSERT_TRUE(store.remove(a));
  EXPECT_EQ(store.read(b).value(), "secret-b");
  ASSERT_TRUE(store.remove(b));
}

// Runs in a fresh process (a death-test child), where the session bus
// address can still be chosen before GLib first connects.
int expect_unavailable_everywhere(const std::string& bus_address,
                                  std::chrono::milliseconds timeout) {
  // Set before the store is built, so its first connection uses this address.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
  SecretServiceStore store({.timeout = timeout});
  auto read = store.read("someone");
  auto write = store.write("someone", "secret");
  auto remove = store.remove("someone");
  // A successful result becomes a null pointer; a failed one points at its error.
  for (const AppError* e : {read ? nullptr : &read.error(), write ? nullptr : &write.error(),
                            remove ? nullptr : &remove.error()}) {
    if (!e) return 1;  // a call succeeded without a service
    if (credential_error_kind(*e) != CredentialErrorKind::Unavailable) return 2;
  }
  return 0;
}

class SecretServiceUnreachableTest : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for the child, so GLib in the child has never
  // connected before it reads the address.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  testing::TempDir dir_;
};

TEST_F(SecretServiceUnreachableTest, NoBusIsUnavailable) {
  const std::string address = "unix:path=" + (dir_ / "no-bus-here").string();
  // The socket path does not exist, so the connection fails at once and the 5 second timeout is
  // never reached.
  EXPECT_EXIT(std::exit(expect_unavailable_everywhere(address, std::chrono::seconds(5))),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceUnreachableTest, SilentBusIsCutOffByTheTimeOut) {
  // A socket that accepts connections into its backlog and never answers:
  // the bus handshake waits forever unless the call is cancelled.
  const auto socket_path = dir_ / "silent-bus";
  // The silent socket is made inside the child, and the 300 ms timeout must end all three calls
  // for the child to exit with 0.
  EXPECT_EXIT(
      {
        testing::SilentSocket bus(socket_path);
        std::exit(expect_unavailable_everywhere(bus.address(), std::chrono::milliseconds(300)));
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessavon
