/*
 * Tests get_drive_about against the fake Drive server from DriveFixture. Each test either seeds
 * the fake drive state or scripts a raw 200 body for the about path. It then calls get_drive_about
 * once and checks the returned AuthStatus or its decode error. Together the tests pin down the
 * fields mask that is sent, the client that sends it, how quota strings are parsed, and when a
 * value leaves its field absent instead of failing the call.
 */
#include "drive_api/about.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drive_fixture.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;
using testing::DriveState;
using testing::Fault;

// Path without a query: requests_to matches on this, while the full target checked below adds the
// fields mask.
constexpr const char* kAboutPath = "/drive/v3/about";

TEST(GetDriveAboutTest, UserAndStorageFromDrive) {
  DriveFixture f;
  f.server.with_drive([](DriveState& d) {
    // The padded, mixed-case address comes back byte for byte, so the call neither trims nor
    // lowercases it.
    d.account.email_address = " Tester@Example.COM ";
    // One 1234-byte file makes the fake report usage of 1234; the expected limit is whatever the
    // fake holds by default, since neither test here sets it.
    d.add_file("a", "root", std::string(1234, 'x'));
  });
  auto status = get_drive_about(f.drive);
  ASSERT_TRUE(status) << status.error().debug_string();
  AuthStatus expected;
  expected.configured = true;
  expected.authenticated = true;
  expected.userEmail = " Tester@Example.COM ";
  expected.userName = "Test User";
  expected.userPhoto = "https://example.com/photo.png";
  expected.storageUsed = 1234;
  expected.storageLimit = 16106127360;
  EXPECT_EQ(*status, expected);

  auto requests = f.server.requests_to(kAboutPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/drive/v3/about?fields=user(displayName,emailAddress,photoLink),"
            "storageQuota(limit,usage)");
  // Sent on the primary client, not the metadata one.
  EXPECT_THAT(requests[0].header("User-Agent").value_or(""),
              ::testing::Not(::testing::HasSubstr("Meta")));
  // Taken together, the two checks show the primary client's agent carries the product prefix and
  // lacks the metadata marker.
  EXPECT_THAT(requests[0].header("User-Agent").value_or(""), ::testing::HasSubstr("Tessavon/"));
}

TEST(GetDriveAboutTest, MissingUserLeavesTheUserFieldsAbsent) {
  DriveFixture f;
  f.server.with_drive([](DriveState& d) {
    // With no user object, every user field stays empty while the quota still decodes, and the
    // leading plus in "+15" parses to 15.
    d.account.has_user = false;
    d.account.usage = "+15";
  });
  auto status = get_drive_about(f.drive);
  ASSERT_TRUE(status) << status.error().debug_string();
  EXPECT_FALSE(status->userEmail);
  EXPECT_FALSE(status->userName);
  EXPECT_FALSE(status->userPhoto);
  EXPECT_EQ(status->storageUsed, 15u);
  EXPECT_EQ(status->storageLimit, 16106127360u);
}

// One scripted body and the storageUsed, storageLimit and userEmail it should yield; nullopt means
// that field must come back absent.
struct AboutCase {
  std::string body;
  std::optional<std::uint64_t> used;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> email;
};

TEST(GetDriveAboutTest, AnswerVariants) {
  // A limit of "0" is kept as 0, not dropped. "-1", "1e9", "" and space-padded digits each drop
  // only their own field. 18446744073709551616 overflows uint64 and is dropped, while
  // 18446744073709551615 is kept. The array body decodes by position as [user, quota], with user
  // as [displayName, emailAddress, photoLink] and quota as [limit, usage]. Unknown keys such as
  // kind and me are ignored.
  const std::vector<AboutCase> cases = {
      {"{}", std::nullopt, std::nullopt, std::nullopt},
      {R"({"user":null,"storageQuota":{"limit":"0","usage":"7"}})", 7, 0, std::nullopt},
      {R"({"user":{"emailAddress":"a@b.c"},"storageQuota":null})", std::nullopt, std::nullopt,
       "a@b.c"},
      {R"({"storageQuota":{"limit":"+15","usage":"-1"}})", std::nullopt, 15, std::nullopt},
      {R"({"storageQuota":{"limit":"1e9","usage":""}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"storageQuota":{"limit":"18446744073709551616","usage":"18446744073709551615"}})",
       18446744073709551615u, std::nullopt, std::nullopt},
      {R"({"storageQuota":{"limit":" 5","usage":"5 "}})", std::nullopt, std::nullopt, std::nullopt},
      {R"([[null,"x@y.z",null],["10","3"]])", 3, 10, "x@y.z"},
      {R"({"kind":"drive#about","user":{"me":true,"emailAddress":"k@l.m"}})", std::nullopt,
       std::nullopt, "k@l.m"},
  };
  // One fixture serves every case; each iteration scripts its own body before calling.
  DriveFixture f;
  for (const auto& c : cases) {
    f.server.script("GET", kAboutPath, Fault::respond(200, c.body));
    auto status = get_drive_about(f.drive);
    ASSERT_TRUE(status) << c.body << ": " << status.error().debug_string();
    // These fields do not come from the about body, so they hold the same values for every case.
    EXPECT_TRUE(status->configured);
    EXPECT_TRUE(status->authenticated);
    EXPECT_FALSE(status->hasBuiltinOauth);
    EXPECT_FALSE(status->clientIdPreview);
    EXPECT_TRUE(status->accounts.empty());
    EXPECT_EQ(status->storageUsed, c.used) << c.body;
    EXPECT_EQ(status->storageLimit, c.limit) << c.body;
    EXPECT_EQ(status->userEmail, c.email) << c.body;
  }
}

TEST(GetDriveAboutTest, UnreadableAnswersAreDecodeErrors) {
  // Each body is well-formed JSON that still fails the typed wire structs, and the first cause
  // names the problem, such as a number where usage needs a string or a one-element array where
  // two are wanted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"storageQuota":{"usage":5}})", "expected a string"},
      {R"({"user":{},"user":{}})", "duplicate field `user`"},
      {R"({"user":"me"})", "struct AboutUserWire"},
      {R"([null])", "struct AboutWire with 2 elements"},
      {R"({"storageQuota":["1"]})", "struct AboutQuotaWire with 2 elements"},
  };
  DriveFixture f;
  for (const auto& [body, message] : cases) {
    f.server.script("GET", kAboutPath, Fault::respond(200, body));
    auto status = get_drive_about(f.drive);
    ASSERT_FALSE(status) << body;
    const HttpError* http = status.error().http_error();
    ASSERT_TRUE(http) << body;
    EXPECT_EQ(http->kind, HttpErrorKind::Decode);
    ASSERT_FALSE(http->causes.empty());
    EXPECT_THAT(http->causes.front(), ::testing::HasSubstr(message)) << body;
  }
  // One request per case: a Decode error is returned at once and never triggers a second attempt.
  EXPECT_EQ(f.server.requests_to(kAboutPath).size(), cases.size());  // never retried
}

}  // namespace
}  // namespace tessavon
