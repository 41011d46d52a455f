/*
 * Looks up embedded assets by request path and builds their serving policy. HTML pages get the
 * base policy plus a script-src of 'self' and the table's and page's script hashes, and every
 * other asset gets the base unchanged. The file also finds inline scripts, computes their CSP
 * hashes and maps extensions to MIME types.
 */
#include "lib/assets.hpp"

#include <algorithm>
#include <cctype>

#include <nettle/base64.h>
#include <nettle/sha2.h>

namespace tessavon {

// The assets must be sorted by path for lower_bound. An empty path or "/" is treated as
// "/index.html", and only an exact match is returned.
const Asset* AssetTable::find(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::string content_security_policy_for(std::string_view base, const AssetTable& table,
                                        const Asset& asset) {
  std::string policy(base);
  // Only a MIME type beginning with "text/html" gets script-src; every other asset is served under
  // exactly the base text.
  if (!asset.mime_type.starts_with("text/html")) return policy;
  policy += "; script-src 'self'";
  for (auto hash : table.script_hashes) {
    policy += ' ';
    policy += hash;
  }
  if (!asset.inline_script_hashes.empty()) {
    policy += ' ';
    policy += asset.inline_script_hashes;
  }
  return policy;
}

// Hashes the exact script bytes, so a single changed blank yields a different source. The
// 44-character Base64 buffer is not NUL-terminated, hence its explicit length.
std::string csp_script_hash(std::string_view script) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, script.size(), reinterpret_cast<const uint8_t*>(script.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE)];
  base64_encode_raw(encoded, sizeof digest, digest);
  return "'sha256-" + std::string(encoded, sizeof encoded) + "'";
}

// std::tolower changes bytes one for one, so offsets found in the lowercase copy are valid in
// html. Scanning ends at a tag missing its '>' or its "</script". Tags carrying src after a blank,
// tab or newline are left out.
std::vector<std::string> inline_scripts(std::string_view html) {
  std::string low(html);
  std::transform(low.begin(), low.end(), low.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string_view tag = std::string_view(low).substr(pos, tag_end - pos);
    const bool has_src = tag.find(" src=") != std::string_view::npos ||
                         tag.find(" src ") != std::string_view::npos ||
                         tag.find("\tsrc=") != std::string_view::npos ||
                         tag.find("\nsrc=") != std::string_view::npos;
    if (!has_src) out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

// Only an extension after the last '/' counts. It is lowercased before lookup, and anything
// unlisted falls back to application/octet-stream.
std::string_view mime_type_for(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},     {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},      {".json", "application/json"},
      {".map", "application/json"},  {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/x-icon"},  {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},      {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos && file_name.find('/', dot) == std::string_view::npos) {
    std::string ext(file_name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace tessavon
