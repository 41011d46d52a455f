// Text rules for account e-mails: Unicode trimming and lower-casing, the
// case-insensitive account match, and the names of an account's credential
// entry and fallback file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessavon {

// Removes characters with the Unicode White_Space property from both ends.
// Invalid UTF-8 is left as it is (only valid white space is removed).
std::string trim_unicode(std::string_view text);

// The account match used wherever an account is looked up: the given e-mail
// is trimmed; a stored one matches when it has the same byte length and is
// equal with ASCII letters compared without regard to case.
bool email_matches(std::string_view stored, std::string_view given);

// "google_oauth_token_v2:" and the e-mail trimmed and lower-cased.
std::string token_user_name(std::string_view email);

// The per-account fallback file beside `legacy_path`: "tokens_{}.fallback.json"
// with the lower-case hex SHA-256 of the trimmed, lower-cased e-mail. A hash
// rather than the e-mail with its punctuation replaced: "a.b@x" and "a-b@x"
// are two accounts and must never share a file.
std::filesystem::path fallback_token_path(const std::filesystem::path& legacy_path,
                                          std::string_view email);

}  // namespace tessavon
