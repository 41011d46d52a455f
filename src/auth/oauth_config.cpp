/*
 * Reads, checks and stores the Google OAuth client record, and picks which client applies.
 * load_custom_oauth_config reads the JSON row under kOAuthConfigKey and treats a row with a blank
 * part as absent. resolve_oauth_client prefers that row over the client set at build time.
 * store_oauth_config trims and checks before writing, while loading keeps the row's texts as
 * stored. Nothing is cached, so each call reads the database again.
 */
#include "auth/oauth_config.hpp"

#include "auth/account_text.hpp"

#ifndef TESSAVON_OAUTH_CLIENT_ID
#define TESSAVON_OAUTH_CLIENT_ID ""
#endif
#ifndef TESSAVON_OAUTH_CLIENT_SECRET
#define TESSAVON_OAUTH_CLIENT_SECRET ""
#endif

namespace tessavon {

Result<std::optional<OAuthConfig>> load_custom_oauth_config(const Db& db) {
  auto text = TV_TRY(kv_get(db, kOAuthConfigKey));
  // A missing row is not an error: it answers no custom client, so resolve_oauth_client falls back
  // to the built-in one.
  if (!text) return std::optional<OAuthConfig>{};
  auto config = parse_oauth_config(*text);
  // A row that does not parse is a Json error rather than absent, so it stops resolve_oauth_client
  // instead of falling back.
  if (!config) return fail(AppError::json(config.error()));
  // Only the blank test uses trimmed copies; the stored texts are answered untrimmed, so a
  // clientId of " abc " keeps its spaces.
  if (trim_unicode(config->clientId).empty() || trim_unicode(config->clientSecret).empty())
    return std::optional<OAuthConfig>{};
  return std::optional<OAuthConfig>(std::move(*config));
}

std::optional<OAuthConfig> oauth_client_from_json(std::string_view text) {
  // Google's download format is tried first, and "installed" wins when both bodies are present.
  // Nothing is trimmed or checked for blanks on this path.
  if (auto file = parse_google_credentials_wrapper(text)) {
    if (file->installed)
      return OAuthConfig{std::move(file->installed->client_id),
                         std::move(file->installed->client_secret)};
    if (file->web)
      return OAuthConfig{std::move(file->web->client_id), std::move(file->web->client_secret)};
  }
  // Falls back to the plain clientId/clientSecret object.
  if (auto config = parse_oauth_config(text)) return std::move(*config);
  return std::nullopt;
}

std::optional<OAuthConfig> oauth_client_from(std::string_view id, std::string_view secret) {
  // Trimming comes before the blank test, so text made only of white space counts as missing.
  OAuthConfig config{trim_unicode(id), trim_unicode(secret)};
  if (config.clientId.empty() || config.clientSecret.empty()) return std::nullopt;
  return config;
}

std::optional<OAuthConfig> builtin_oauth_client() {
  return oauth_client_from(TESSAVON_OAUTH_CLIENT_ID, TESSAVON_OAUTH_CLIENT_SECRET);
}

Result<std::optional<OAuthConfig>> resolve_oauth_client(const Db& db) {
  auto custom = TV_TRY(load_custom_oauth_config(db));
  // An error reading the row is passed on; it never falls through to the built-in client.
  if (custom) return custom;
  return builtin_oauth_client();
}

Result<OAuthConfig> require_oauth_client(std::optional<OAuthConfig> client) {
  if (!client) return fail(AppError::auth("Chưa cấu hình Google OAuth Client ID."));
  return std::move(*client);
}

Result<OAuthConfig> validate_oauth_config(const OAuthConfig& config) {
  OAuthConfig trimmed{trim_unicode(config.clientId), trim_unicode(config.clientSecret)};
  if (trimmed.clientId.empty() || trimmed.clientSecret.empty())
    return fail(AppError::invalid_input("Client ID và Client Secret không được để trống."));
  return trimmed;
}

Result<OAuthConfig> store_oauth_config(const Db& db, const OAuthConfig& config) {
  auto trimmed = TV_TRY(validate_oauth_config(config));
  // The write happens only after validation succeeds, and it stores the trimmed copy that is also
  // answered.
  TV_CHECK(kv_put(db, kOAuthConfigKey, oauth_config_json(trimmed)));
  return trimmed;
}

}  // namespace tessavon
