// Readers of the account records: stored tokens, the token endpoint's reply,
// the OAuth client records and the accounts registry.
#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/stored_tokens.hpp"
#include "drive_api/record_reader.hpp"

namespace tessavon {

using nlohmann::json;
using record::Read;
using record::Record;

// Record::open gets the record's name and its field count. Each field is then read by its slot
// index and key, and indices 0 to 3 follow the order of the StoredTokens table.
std::expected<StoredTokens, std::string> parse_stored_tokens(std::string_view text) {
  json value;
  TV_READ_INTO(value, record::parse_strict(text));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct StoredTokens", 4));
  StoredTokens t;
  TV_READ_INTO(t.access_token, r.text(0, "access_token"));
  TV_READ_INTO(t.refresh_token, r.optional_text(1, "refresh_token"));
  // expires_at has no text helper. The raw value is fetched as a required key and then converted
  // by as_i64, so a missing key and a value that is not an integer fail at different steps.
  const json* expires = nullptr;
  TV_READ_INTO(expires, r.required(2, "expires_at"));
  TV_READ_INTO(t.expires_at, record::as_i64(*expires));
  TV_READ_INTO(t.token_type, r.text(3, "token_type"));
  return t;
}

std::expected<GoogleTokenResponse, std::string> parse_google_token_response(
    std::string_view text) {
  json value;
  TV_READ_INTO(value, record::parse_strict(text));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct GoogleTokenResponse", 4));
  GoogleTokenResponse g;
  TV_READ_INTO(g.access_token, r.text(0, "access_token"));
  // expires_in is read as an optional integer, while the reply's other optional fields are text.
  TV_READ_INTO(g.expires_in, r.optional_i64(1, "expires_in"));
  TV_READ_INTO(g.refresh_token, r.optional_text(2, "refresh_token"));
  TV_READ_INTO(g.token_type, r.optional_text(3, "token_type"));
  return g;
}

std::expected<OAuthConfig, std::string> parse_oauth_config(std::string_view text) {
  json value;
  TV_READ_INTO(value, record::parse_strict(text));
  Record r;
  // Two slots with the camelCase keys, matching the OAuthConfig table.
  TV_READ_INTO(r, Record::open(value, "struct OAuthConfig", 2));
  OAuthConfig c;
  TV_READ_INTO(c.clientId, r.text(0, "clientId"));
  TV_READ_INTO(c.clientSecret, r.text(1, "clientSecret"));
  return c;
}

namespace {

// Takes an already parsed value, so the same code reads both a top-level body and the nested
// installed and web members.
Read<GoogleCredentialsBody> credentials_body(const json& value) {
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct GoogleCredentialsBody", 2));
  GoogleCredentialsBody b;
  TV_READ_INTO(b.client_id, r.text(0, "client_id"));
  TV_READ_INTO(b.client_secret, r.text(1, "client_secret"));
  return b;
}

Read<std::optional<GoogleCredentialsBody>> optional_body(const Record& r, std::size_t index,
                                                         std::string_view key) {
  const json* v = r.get(index, key);
  // A missing key and an explicit null both give an empty optional, not an error. Any other value
  // must be a complete body.
  if (!v || v->is_null()) return std::optional<GoogleCredentialsBody>{};
  auto body = credentials_body(*v);
  // The nested body's error is passed up unchanged.
  if (!body) return std::unexpected(std::move(body.error()));
  return std::optional<GoogleCredentialsBody>(std::move(*body));
}

// Reads one element of the registry's accounts list; only email is required.
Read<AccountSummary> account_summary(const json& value) {
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct AccountSummary", 3));
  AccountSummary a;
  TV_READ_INTO(a.email, r.text(0, "email"));
  TV_READ_INTO(a.name, r.optional_text(1, "name"));
  TV_READ_INTO(a.photoUrl, r.optional_text(2, "photoUrl"));
  return a;
}

}  // namespace

std::expected<GoogleCredentialsBody, std::string> parse_google_credentials_body(
    std::string_view text) {
  json value;
  TV_READ_INTO(value, record::parse_strict(text));
  // Here the whole text is the body itself, with no installed or web wrapper around it.
  return credentials_body(value);
}

std::expected<GoogleCredentialsWrapper, std::string> parse_google_credentials_wrapper(
    std::string_view text) {
  json value;
  TV_READ_INTO(value, record::parse_strict(text));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct GoogleCredentialsWrapper", 2));
  GoogleCredentialsWrapper w;
  // Either member may come back empty, and so may both.
  TV_READ_INTO(w.installed, optional_body(r, 0, "installed"));
  TV_READ_INTO(w.web, optional_body(r, 1, "web"));
  return w;
}

std::expected<AccountsRegistry, std::string> parse_accounts_registry(std::string_view text) {
  json value;
  TV_READ_INTO(value, record::parse_strict(text));
  Record r;
  TV_READ_INTO(r, Record::open(value, "struct AccountsRegistry", 2));
  AccountsRegistry reg;
  TV_READ_INTO(reg.active_email, r.optional_text(0, "active_email"));
  const json* accounts = nullptr;
  // The accounts key must be present. Its value is then read as a list, each element through
  // account_summary.
  TV_READ_INTO(accounts, r.required(1, "accounts"));
  TV_READ_INTO(reg.accounts, record::read_list<AccountSummary>(*accounts, account_summary));
  return reg;
}

}  // namespace tessavon
