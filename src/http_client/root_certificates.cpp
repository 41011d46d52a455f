/*
 * Gathers extra trusted roots named by the environment, checks them and writes them after the
 * system bundle into one private file. load_extra_root_certificates picks the file from
 * SSL_CERT_FILE or CURL_CA_BUNDLE, refuses a name or contents that are not UTF-8, and cuts the
 * text into PEM blocks with split_pem_certificates. check_certificates then has GnuTLS decode each
 * block, and write_trusted_roots writes a temporary file and renames it over the target, so the
 * target is always either the earlier file or the whole new one.
 */
#include "http_client/root_certificates.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fd_io.hpp"
#include "base/read_file.hpp"
#include "base/unique_fd.hpp"

namespace tessavon::http {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Strict UTF-8: the lead bytes 0x80-0xC1 and 0xF5-0xFF are refused at once. Example: E2 82 AC
// builds cp 0x2, then 0x82, then 0x20AC, and passes.
bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails.
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      // For example, ED A0 80 builds 0xD800, a surrogate, and is refused here.
      return false;
    }
    i += len;
  }
  return true;
}

// Keeps the lines from a BEGIN marker through the next END marker, each ended with '\n'; text
// outside blocks is dropped. A second BEGIN before an END restarts the block, and a block still
// open at the end of the text is dropped.
std::vector<std::string> split_pem_certificates(std::string_view text) {
  std::vector<std::string> certificates;
  std::string buffer;
  bool collecting = false;
  auto take_line = [&](std::string_view line) {
    if (line.find(kBegin) != std::string_view::npos) {
      buffer.clear();
      collecting = true;
    }
    if (!collecting) return;
    buffer.append(line);
    buffer.push_back('\n');
    if (line.find(kEnd) != std::string_view::npos) {
      certificates.push_back(std::move(buffer));
      buffer.clear();
      collecting = false;
    }
  };
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The '\r' is removed only before a '\n'; a final line without one keeps it, and the marker
    // search still matches.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    take_line(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return certificates;
}

std::vector<std::string> load_extra_root_certificates(const EnvLookup& env) {
  std::optional<std::string> path;
  // SSL_CERT_FILE wins; a value that is not valid UTF-8 is passed over in favour of the next
  // variable.
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    std::optional<std::string> value = env(name);
    if (value && is_valid_utf8(*value)) {
      path = std::move(value);
      break;
    }
  }
  if (!path) return {};
  // An empty name cannot be opened, so it gives no roots; the other variable
  // is not consulted once one has named a file.
  const auto text = read_whole_file(*path);
  // A file that cannot be read or is not UTF-8 yields no roots rather than an error.
  if (!text || !is_valid_utf8(*text)) return {};
  return split_pem_certificates(*text);
}

HttpResult<void> check_certificates(const std::vector<std::string>& pems) {
  // An empty list succeeds; the first block that fails stops the check and is named by its 1-based
  // position.
  for (size_t i = 0; i < pems.size(); ++i) {
    gnutls_x509_crt_t crt = nullptr;
    int rc = gnutls_x509_crt_init(&crt);
    if (rc == GNUTLS_E_SUCCESS) {
      const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pems[i].data())),
                                static_cast<unsigned int>(pems[i].size())};
      rc = gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_PEM);
      // The certificate is only parsed, never kept, and is freed whether the import worked or not.
      gnutls_x509_crt_deinit(crt);
    }
    if (rc != GNUTLS_E_SUCCESS) {
      return std::unexpected(
          builder_error("HTTP client could not be built",
                        fmt::format("extra root certificate {} cannot be decoded: {}", i + 1,
                                    gnutls_strerror(rc))));
    }
  }
  return {};
}

HttpResult<std::filesystem::path> write_trusted_roots(const std::filesystem::path& folder,
                                                      const std::filesystem::path& system_bundle,
                                                      const std::vector<std::string>& extra) {
  // A missing system bundle leaves only the extra roots. The added newline keeps the first extra
  // BEGIN marker on a line of its own.
  std::string contents = read_whole_file(system_bundle).value_or(std::string());
  if (!contents.empty() && contents.back() != '\n') contents.push_back('\n');
  for (const auto& pem : extra) contents += pem;

  const std::filesystem::path target = folder / "trusted-roots.pem";
  // mkstemp rewrites the six X's in place, which is why the name is a writable std::string.
  std::string temp = (folder / "trusted-roots.pem.XXXXXX").string();
  auto failure = [&](std::string what, int err) {
    return std::unexpected(builder_error("HTTP client could not be built",
                                         fmt::format("{}: {}", what, os_error_text(err))));
  };
  // mkstemp creates the file with mode 0600 and O_EXCL.
  {
    const UniqueFd fd(::mkstemp(temp.data()));
    if (!fd) return failure("trusted roots file cannot be created", errno);
    if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), contents) || ::fsync(fd.get()) != 0) {
      // errno is saved before unlink can change it.
      const int err = errno;
      ::unlink(temp.c_str());
      return failure("trusted roots file cannot be written", err);
    }
  }
  // The block above has closed the descriptor by now. rename replaces any earlier
  // trusted-roots.pem in one step, and on failure the temporary file is removed.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return failure("trusted roots file cannot be renamed", err);
  }
  return target;
}

}  // namespace tessavon::http
