// The web assets compiled into the program, and the policy each is served
// under. Each asset is stored as one Brotli stream and decompressed when it
// is served; a browser over HTTP gets the gzip copy made at build time
// instead, sent as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon {

struct Asset {
  std::string_view path;  // the request path, "/index.html"
  std::string_view mime_type;
  std::string_view stored;  // one raw Brotli stream
  std::size_t size = 0;     // the length of the served (decompressed) bytes
  // For an HTML page, the CSP sources ('sha256-...') of its inline scripts,
  // separated by blanks; empty otherwise.
  std::string_view inline_script_hashes;
  // The served bytes as one gzip member; empty when gzip would not be
  // smaller (pictures, fonts).
  std::string_view gzip;
  // The served bytes' ETag: a quoted hex digest of them.
  std::string_view etag;
  // Whether the name carries a digest of the content, so the bytes under
  // it never change (a browser may keep them for good).
  bool immutable = false;
};

struct AssetTable {
  std::span<const Asset> assets;  // sorted by path
  // CSP sources of the script files, added to the policy of every page.
  std::span<const std::string_view> script_hashes;

  // The asset of a request path; "/" and "" mean "/index.html". Paths are
  // matched exactly, so "/../x" or "/a//b" find nothing.
  const Asset* find(std::string_view path) const;
};

// The served bytes of an asset; nullopt when its stream is damaged or does
// not decompress to exactly its recorded size.
std::optional<std::string> asset_bytes(const Asset& asset);

// Brotli at its best compression, for the build tool and tests.
std::string brotli_compress(std::string_view bytes, bool text);
std::optional<std::string> brotli_decompress(std::string_view stored, std::size_t max_size);

// Directives every response carries beyond the configured policy: no
// plugins, no <base>, no form posts, no framing by another page.
inline constexpr std::string_view kHardeningDirectives =
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The policy an asset is served under: `base` and the hardening directives,
// and for an HTML page a script-src directive of 'self' and the table's and
// the page's hashes.
std::string content_security_policy_for(std::string_view base, const AssetTable& table,
                                        const Asset& asset);

// The CSP source that allows a script with exactly this text:
// 'sha256-<Base64 of its SHA-256 digest>'.
std::string csp_script_hash(std::string_view script);

// The texts of a page's inline script elements (those without a src
// attribute), in document order.
std::vector<std::string> inline_scripts(std::string_view html);

// Whether a served path names its content: a build's file under /assets/
// whose name ends in "-" and a digest of 8 letters, digits, '_' or '-'
// before its extension ("/assets/index-B2xk_9aQ.js"), as Vite names them.
bool is_content_named(std::string_view path);

// The quoted ETag of served bytes: the first 128 bits of their SHA-256.
std::string etag_of(std::string_view bytes);

// The MIME type of a file name by its extension (lower case compared).
std::string_view mime_type_for(std::string_view file_name);

}  // namespace tessavon
