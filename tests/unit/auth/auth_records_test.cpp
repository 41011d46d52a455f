/*
 * Checks the readers and stores for saved auth records: stored tokens, Google token responses, the
 * accounts registry, the custom OAuth client and Google credential files. The parse_* functions
 * are driven by tables of JSON text and an expected pass or fail. As the tables show, each reader
 * accepts either an object with named fields or a positional array. The registry and OAuth config
 * tests open a fresh database in a temporary directory and go through kv_get and kv_put, so they
 * check the exact stored text as well as what loading it gives back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/stored_tokens.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

// An object must be the only value, with nothing but white space after it. refresh_token may be
// missing or null and unknown fields are skipped, but expires_at and token_type are required.
// expires_at must be an integer within int64: 2^63 is refused while -2^63 passes, and 5.0 is
// refused as not an integer.
TEST(StoredTokensReadTest, Table) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_at":5,"token_type":"Bearer"})", true},
      {R"( {"access_token":"a","expires_at":5,"token_type":"Bearer"} )"
       "\n",
       true},
      {R"({"access_token":"a","refresh_token":null,"expires_at":5,"token_type":"B","x":[1]})",
       true},
      {R"(["a",null,5,"Bearer"])", true},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5})", false},
      {R"({"access_token":"a","refresh_token":"r","token_type":"Bearer"})", false},
      {R"({"access_token":"a","expires_at":5,"token_type":"Bearer"}x)", false},
      {R"({"access_token":"a","expires_at":5,"token_type":"Bearer"}{})", false},
      {R"({"access_token":"a","access_token":"b","expires_at":5,"token_type":"B"})", false},
      {R"({"access_token":"a","expires_at":5.0,"token_type":"Bearer"})", false},
      {R"({"access_token":"a","expires_at":9223372036854775808,"token_type":"B"})", false},
      {R"({"access_token":"a","expires_at":-9223372036854775808,"token_type":"B"})", true},
      {R"(["a",null,5])", false},
      {R"(["a",null,5,"B","extra"])", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stored_tokens(c.text).has_value(), c.ok) << c.text;
  auto read = parse_stored_tokens(R"({"access_token":"a","expires_at":7,"token_type":"T"})");
  ASSERT_TRUE(read);
  // An absent refresh_token reads as nullopt; the other three fields read as given.
  EXPECT_EQ(*read, (StoredTokens{"a", std::nullopt, 7, "T"}));
  // The duplicate is reported even though expires_at and token_type are also missing here, so
  // duplicate keys are caught before required fields are checked.
  EXPECT_THAT(parse_stored_tokens(R"({"access_token":"a","access_token":"b"})").error(),
              ::testing::StartsWith("duplicate field `access_token`"));
}

// expires_in is optional and may be null or negative, but a quoted number or a fraction is
// refused. access_token is required and may not be null. The positional form takes four items,
// with expires_in second.
TEST(TokenResponseReadTest, Table) {
  struct Case {
    std::string text;
    bool ok;
    std::optional<std::int64_t> expires_in;
  };
  const Case cases[] = {
      {R"({"access_token":"a","expires_in":3599,"scope":"s","token_type":"Bearer"})", true, 3599},
      {R"({"access_token":"a","expires_in":null})", true, std::nullopt},
      {R"({"access_token":"a","expires_in":-3})", true, -3},
      {R"({"access_token":"a","expires_in":"3600"})", false, std::nullopt},
      {R"({"access_token":"a","expires_in":1.5})", false, std::nullopt},
      {R"({"access_token":null})", false, std::nullopt},
      {R"({"expires_in":3600})", false, std::nullopt},
      {R"(["a",3600,null,null])", true, 3600},
  };
  for (const auto& c : cases) {
    auto r = parse_google_token_response(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(r->expires_in, c.expires_in) << c.text;
    }
  }
}

// A registry needs an accounts array, and active_email alone, an empty object or a non-object top
// level is refused. Every account needs a non-null email, and duplicate keys are refused at both
// levels. The positional form is [active_email, [[email, name, photoUrl], ...]], and each account
// triple must have all three items.
TEST(AccountsRegistryReadTest, Table) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"null", false},
      {"[]", false},
      {"{}", false},
      {R"({"active_email":"a@x"})", false},
      {R"({"accounts":[]})", true},
      {R"({"accounts":[],"active_email":null,"other":5})", true},
      {R"({"accounts":[],"accounts":[]})", false},
      {R"({"accounts":[{"email":"a","email":"b"}]})", false},
      {R"({"accounts":[{"email":"a"},{"name":"no email"}]})", false},
      {R"({"accounts":[{"email":null}]})", false},
      {R"({"active_email":"a","accounts":[{"email":"a","x":{}}]}x)", false},
      {R"({"active_email":"a","accounts":[{"email":"a"}]} )"
       "\r\n\t",
       true},
      {R"(["a@x",[["a@x",null,null]]])", true},
      {R"(["a@x",[["a@x",null]]])", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_accounts_registry(c.text).has_value(), c.ok) << c.text;
}

// On an empty database loading gives a default registry rather than an error. Saving writes
// active_email before accounts, and every account field is written, with null for absent ones.
TEST(AccountsRegistryTest, StoredFormAndRoundTrip) {
  testing::TempDir dir;
  Db db = *open_db(dir.path());
  EXPECT_EQ(load_accounts_registry(db), AccountsRegistry{});
  ASSERT_TRUE(save_accounts_registry(db, AccountsRegistry{}));
  // kv_get yields a result holding an optional row, hence the two dereferences.
  EXPECT_EQ(**kv_get(db, kAccountsRegistryKey), R"({"active_email":null,"accounts":[]})");

  AccountsRegistry registry{
      "b@x.com", {{"a@x.com", "Ánh \"A\"", std::nullopt}, {"b@x.com", std::nullopt, "u"}}};
  ASSERT_TRUE(save_accounts_registry(db, registry));
  // Quotes are escaped, but the non-ASCII name is written as raw UTF-8.
  EXPECT_EQ(**kv_get(db, kAccountsRegistryKey),
            R"({"active_email":"b@x.com","accounts":[{"email":"a@x.com","name":"Ánh \"A\"",)"
            R"("photoUrl":null},{"email":"b@x.com","name":null,"photoUrl":"u"}]})");
  EXPECT_EQ(load_accounts_registry(db), registry);

  // One bad account empties the whole registry.
  ASSERT_TRUE(kv_put(db, kAccountsRegistryKey, R"({"accounts":[{"email":"a"},{"email":null}]})"));
  // load_accounts_registry returns a plain value, so a row that fails to parse shows up only as
  // the default registry, never as an error.
  EXPECT_EQ(load_accounts_registry(db), AccountsRegistry{});
  // A missing name and a null photo read as absent.
  ASSERT_TRUE(kv_put(db, kAccountsRegistryKey, R"({"accounts":[{"email":"a","photoUrl":null}]})"));
  EXPECT_EQ(load_accounts_registry(db),
            (AccountsRegistry{std::nullopt, {{"a", std::nullopt, std::nullopt}}}));
}

// resolve_oauth_client returns a stored custom client as stored, surrounding spaces included; only
// store_oauth_config trims.
TEST(OAuthConfigTest, CustomClientPrecedenceAndBlanks) {
  testing::TempDir dir;
  Db db = *open_db(dir.path());
  // The first * unwraps the Result, and the inner optional is empty because no row exists yet.
  EXPECT_EQ(*load_custom_oauth_config(db), std::nullopt);

  ASSERT_TRUE(kv_put(db, kOAuthConfigKey, R"({"clientId":" id ","clientSecret":" s "})"));
  EXPECT_EQ(*resolve_oauth_client(db), (OAuthConfig{" id ", " s "}));

  // A blank secret makes the stored client count as absent, so resolving falls back to the
  // built-in client.
  ASSERT_TRUE(kv_put(db, kOAuthConfigKey, R"({"clientId":"id","clientSecret":"   "})"));
  EXPECT_EQ(*load_custom_oauth_config(db), std::nullopt);
  EXPECT_EQ(*resolve_oauth_client(db), builtin_oauth_client());
  EXPECT_TRUE(*kv_get(db, kOAuthConfigKey));  // the row stays

  // Unlike a blank field, text that is not JSON is an error of kind Json and is not replaced by
  // the built-in client.
  ASSERT_TRUE(kv_put(db, kOAuthConfigKey, "not json"));
  auto broken = resolve_oauth_client(db);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is(AppError::Kind::Json));
}

// Storing trims Unicode white space such as U+3000 and tab from both fields, returns the trimmed
// pair and writes clientId before clientSecret.
TEST(OAuthConfigTest, StoreTrimsAndRefusesBlanks) {
  testing::TempDir dir;
  Db db = *open_db(dir.path());
  auto stored = store_oauth_config(db, OAuthConfig{"  my-id\u3000", "\tsecret "});
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (OAuthConfig{"my-id", "secret"}));
  EXPECT_EQ(**kv_get(db, kOAuthConfigKey), R"({"clientId":"my-id","clientSecret":"secret"})");

  // An empty id is refused before anything is written, so the earlier row is left as it was.
  auto refused = store_oauth_config(db, OAuthConfig{"", "secret"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Dữ liệu đầu vào không hợp lệ: Client ID và Client Secret không được để trống.");
  EXPECT_EQ(**kv_get(db, kOAuthConfigKey), R"({"clientId":"my-id","clientSecret":"secret"})");
}

// oauth_client_from trims both parts and gives nullopt if either is empty after trimming;
// require_oauth_client turns that nullopt into an error.
TEST(OAuthConfigTest, BuiltInClientNeedsBothParts) {
  EXPECT_EQ(oauth_client_from(" id ", " secret "), (OAuthConfig{"id", "secret"}));
  EXPECT_EQ(oauth_client_from("", "secret"), std::nullopt);
  EXPECT_EQ(oauth_client_from("id", "  "), std::nullopt);
  auto missing = require_oauth_client(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Chưa cấu hình Google OAuth Client ID.");
}

// A credentials file may hold installed, web or both. Extra fields such as project_id and
// redirect_uris are ignored, and a null section reads as absent. A section needs both client_id
// and client_secret, and a repeated key inside a section is refused.
TEST(GoogleCredentialsReadTest, Table) {
  auto both = parse_google_credentials_wrapper(
      R"({"installed":{"client_id":"i","project_id":"p","client_secret":"s","redirect_uris":["x"]},)"
      R"("web":{"client_id":"w","client_secret":"ws"}})");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->installed->client_id, "i");
  EXPECT_EQ(both->web->client_secret, "ws");

  auto web_only = parse_google_credentials_wrapper(
      R"({"installed":null,"web":{"client_id":"w","client_secret":"ws"}})");
  ASSERT_TRUE(web_only);
  EXPECT_FALSE(web_only->installed);
  EXPECT_TRUE(web_only->web);

  EXPECT_FALSE(parse_google_credentials_wrapper(R"({"installed":{"client_id":"i"}})"));
  EXPECT_FALSE(parse_google_credentials_wrapper(
      R"({"web":{"client_id":"a","client_id":"b","client_secret":"s"}})"));
  // The body and the stored config also accept a two-item [id, secret] array, while the object
  // form of the config needs clientSecret.
  EXPECT_TRUE(parse_google_credentials_body(R"(["i","s"])"));
  EXPECT_TRUE(parse_oauth_config(R"(["i","s"])"));
  EXPECT_FALSE(parse_oauth_config(R"({"clientId":"i"})"));
}

}  // namespace
}  // namespace tessavon
