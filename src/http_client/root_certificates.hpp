// Extra trusted root certificates named by the environment, and the one
// trusted-roots file every client of the pool reads them from.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/http_error.hpp"

namespace tessavon::http {

// Reads one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// The certificate blocks of the PEM file that SSL_CERT_FILE names, or
// CURL_CA_BUNDLE when SSL_CERT_FILE is unset or not valid UTF-8. A file that
// cannot be read as UTF-8 text gives none (the other variable is not tried).
// Never fails.
std::vector<std::string> load_extra_root_certificates(const EnvLookup& env = process_env);

// Every "-----BEGIN CERTIFICATE-----" ... "-----END CERTIFICATE-----" block of
// `text`, line by line, each line ended by "\n". A block still open at the
// end is dropped; a BEGIN inside an open block starts it again.
std::vector<std::string> split_pem_certificates(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Decodes every block as an X.509 certificate; the first that fails is a
// Builder error.
HttpResult<void> check_certificates(const std::vector<std::string>& pems);

// Writes `system_bundle` (when readable) followed by `extra` into
// `folder`/"trusted-roots.pem" with mode 0600, through a temporary file and a
// rename, and returns the file's path.
HttpResult<std::filesystem::path> write_trusted_roots(const std::filesystem::path& folder,
                                                      const std::filesystem::path& system_bundle,
                                                      const std::vector<std::string>& extra);

}  // namespace tessavon::http
