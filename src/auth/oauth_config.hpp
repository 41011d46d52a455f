// The Google OAuth client in force: a custom one stored under "oauth_config",
// else the built-in one that the build supplies (none when the build gave
// none). Nothing is cached: every use reads the row again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "store/db.hpp"

namespace tessavon {

inline constexpr std::string_view kOAuthConfigKey = "oauth_config";

struct OAuthConfig {
  std::string clientId;
  std::string clientSecret;

  bool operator==(const OAuthConfig&) const = default;
};

// The client file that the Google Cloud console gives for download.
struct GoogleCredentialsBody {
  std::string client_id;
  std::string client_secret;
};

struct GoogleCredentialsWrapper {
  std::optional<GoogleCredentialsBody> installed;
  std::optional<GoogleCredentialsBody> web;
};

// Compact JSON: "clientId" then "clientSecret".
std::string oauth_config_json(const OAuthConfig& config);
std::expected<OAuthConfig, std::string> parse_oauth_config(std::string_view text);
std::expected<GoogleCredentialsWrapper, std::string> parse_google_credentials_wrapper(
    std::string_view text);
std::expected<GoogleCredentialsBody, std::string> parse_google_credentials_body(
    std::string_view text);

// The client of Google's file ("installed" first, then "web"), else of an
// OAuthConfig object; nothing when the text is neither. Not validated.
std::optional<OAuthConfig> oauth_client_from_json(std::string_view text);

// The stored custom client when both texts are non-blank (kept as stored).
// Database errors unchanged; an unreadable row is a Json error.
Result<std::optional<OAuthConfig>> load_custom_oauth_config(const Db& db);

// The built-in client, trimmed; absent when either part is blank. It comes
// from the build settings TESSAVON_OAUTH_CLIENT_ID / _SECRET.
std::optional<OAuthConfig> builtin_oauth_client();
// The same rule for given texts.
std::optional<OAuthConfig> oauth_client_from(std::string_view id, std::string_view secret);

// The custom client, else the built-in one (which may be absent).
Result<std::optional<OAuthConfig>> resolve_oauth_client(const Db& db);
// Auth "Chưa cấu hình Google OAuth Client ID." when absent.
Result<OAuthConfig> require_oauth_client(std::optional<OAuthConfig> client);

// Both texts trimmed of Unicode white space; InvalidInput
// "Client ID và Client Secret không được để trống." when either is empty.
Result<OAuthConfig> validate_oauth_config(const OAuthConfig& config);
// Validates, stores the trimmed record and answers it.
Result<OAuthConfig> store_oauth_config(const Db& db, const OAuthConfig& config);

}  // namespace tessavon
