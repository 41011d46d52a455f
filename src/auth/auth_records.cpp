// The account records as JSON: stored tokens, the token endpoint's reply,
// the OAuth client records and the accounts registry. Each field table both
// reads and writes its record, so the stored form cannot drift from what is
// read back.
#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/stored_tokens.hpp"
#include "base/json_record.hpp"

namespace tessavon {

// The table is a function-local static, so it is built once on the first call and every later read
// and write of StoredTokens shares it. The key strings are the stored names: changing one changes
// the stored form, and text saved under the old key no longer matches it.
const json::Record<StoredTokens>& json_record(std::type_identity<StoredTokens>) {
  static const auto record = json::Record<StoredTokens>("StoredTokens")
                                 .required("access_token", &StoredTokens::access_token)
                                 .optional("refresh_token", &StoredTokens::refresh_token)
                                 .required("expires_at", &StoredTokens::expires_at)
                                 .required("token_type", &StoredTokens::token_type);
  return record;
}

// Only access_token is required here. The reply carries expires_in, which is optional, not the
// expires_at that the stored record requires.
const json::Record<GoogleTokenResponse>& json_record(std::type_identity<GoogleTokenResponse>) {
  static const auto record = json::Record<GoogleTokenResponse>("GoogleTokenResponse")
                                 .required("access_token", &GoogleTokenResponse::access_token)
                                 .optional("expires_in", &GoogleTokenResponse::expires_in)
                                 .optional("refresh_token", &GoogleTokenResponse::refresh_token)
                                 .optional("token_type", &GoogleTokenResponse::token_type);
  return record;
}

// These keys are camelCase (clientId, clientSecret), while the GoogleCredentialsBody table below
// uses client_id and client_secret. Each record keeps its own key spelling.
const json::Record<OAuthConfig>& json_record(std::type_identity<OAuthConfig>) {
  static const auto record = json::Record<OAuthConfig>("OAuthConfig")
                                 .required("clientId", &OAuthConfig::clientId)
                                 .required("clientSecret", &OAuthConfig::clientSecret);
  return record;
}

const json::Record<GoogleCredentialsBody>& json_record(std::type_identity<GoogleCredentialsBody>) {
  static const auto record = json::Record<GoogleCredentialsBody>("GoogleCredentialsBody")
                                 .required("client_id", &GoogleCredentialsBody::client_id)
                                 .required("client_secret", &GoogleCredentialsBody::client_secret);
  return record;
}

const json::Record<GoogleCredentialsWrapper>& json_record(
    std::type_identity<GoogleCredentialsWrapper>) {
  // Both members are optional, so a wrapper with neither installed nor web still reads. Each
  // member that is present holds a GoogleCredentialsBody.
  static const auto record = json::Record<GoogleCredentialsWrapper>("GoogleCredentialsWrapper")
                                 .optional("installed", &GoogleCredentialsWrapper::installed)
                                 .optional("web", &GoogleCredentialsWrapper::web);
  return record;
}

// Only email is required, so an account summary with just an email reads; name and photoUrl may be
// missing.
const json::Record<AccountSummary>& json_record(std::type_identity<AccountSummary>) {
  static const auto record = json::Record<AccountSummary>("AccountSummary")
                                 .required("email", &AccountSummary::email)
                                 .optional("name", &AccountSummary::name)
                                 .optional("photoUrl", &AccountSummary::photoUrl);
  return record;
}

// accounts is required even when the list is empty, so text without that key fails to read.
// active_email may be absent.
const json::Record<AccountsRegistry>& json_record(std::type_identity<AccountsRegistry>) {
  static const auto record = json::Record<AccountsRegistry>("AccountsRegistry")
                                 .optional("active_email", &AccountsRegistry::active_email)
                                 .required("accounts", &AccountsRegistry::accounts);
  return record;
}

namespace {

// Shared by every parser below. It reduces the structured error to one string: the wrapped library
// error's message when there is one, otherwise the error's own message.
template <typename T>
std::expected<T, std::string> read_record(std::string_view text) {
  auto value = json::read_json<T>(text);
  if (!value) {
    const LibraryError* lib = value.error().library_error();
    return std::unexpected(lib ? lib->message : value.error().message());
  }
  // The parsed record is moved out of the expected value instead of being copied.
  return std::move(*value);
}

}  // namespace

// Only three records have writers: stored tokens, the OAuth config and the registry. The token
// reply and the Google credentials records are only ever parsed.
std::string stored_tokens_json(const StoredTokens& tokens) {
  return json::write_json(tokens);
}
std::string oauth_config_json(const OAuthConfig& config) {
  return json::write_json(config);
}
std::string accounts_registry_json(const AccountsRegistry& registry) {
  return json::write_json(registry);
}

// Each parser is read_record for its type, so callers see failures only as text.
std::expected<StoredTokens, std::string> parse_stored_tokens(std::string_view text) {
  return read_record<StoredTokens>(text);
}
std::expected<GoogleTokenResponse, std::string> parse_google_token_response(std::string_view text) {
  return read_record<GoogleTokenResponse>(text);
}
std::expected<OAuthConfig, std::string> parse_oauth_config(std::string_view text) {
  return read_record<OAuthConfig>(text);
}
std::expected<GoogleCredentialsBody, std::string> parse_google_credentials_body(
    std::string_view text) {
  return read_record<GoogleCredentialsBody>(text);
}
std::expected<GoogleCredentialsWrapper, std::string> parse_google_credentials_wrapper(
    std::string_view text) {
  return read_record<GoogleCredentialsWrapper>(text);
}
std::expected<AccountsRegistry, std::string> parse_accounts_registry(std::string_view text) {
  return read_record<AccountsRegistry>(text);
}

}  // namespace tessavon
