/*
 * Serves the embedded web assets. A request path is looked up in a table sorted by path, and the
 * asset's Brotli stream is inflated to exactly its recorded size. Each response gets a content
 * security policy made of the configured base, fixed hardening directives and, for HTML pages,
 * script hashes. Helpers also compute those hashes, the ETag, content-named detection and MIME
 * types.
 */
#include "lib/app/assets.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>

#include "base/ascii.hpp"

namespace tessavon {

// The binary search relies on the table being sorted by path. lower_bound returns the first entry
// not less than the path, and the equality check rejects a neighbour, so "/index" finds nothing
// even if "/index.html" exists.
const Asset* AssetTable::find(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> asset_bytes(const Asset& asset) {
  // The recorded size is also the decoder's limit, so a stream that inflates to more fails inside
  // brotli_decompress. The size check here rejects one that inflates to less.
  auto bytes = brotli_decompress(asset.stored, asset.size);
  if (!bytes || bytes->size() != asset.size) return std::nullopt;
  return bytes;
}

std::string brotli_compress(std::string_view bytes, bool text) {
  // BrotliEncoderMaxCompressedSize gives 0 when it cannot bound the output, so a fallback buffer
  // of input size plus 1024 is used instead.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(bytes.size() + 1024);
  std::size_t size = out.size();
  // Any encoder failure is returned as an empty string; on success the buffer is cut to the size
  // the encoder reports.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

// Decodes in one call, handing the whole input and the whole output buffer to the streaming
// decoder at once. Anything other than a finished stream fails, and so does input left over after
// the stream ends.
std::optional<std::string> brotli_decompress(std::string_view stored, std::size_t max_size) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // One byte of room beyond the limit, so a stream that decodes to more is
  // caught instead of cut.
  std::string out(max_size + 1, '\0');
  std::size_t in_left = stored.size();
  const auto* in = reinterpret_cast<const uint8_t*>(stored.data());
  std::size_t out_left = out.size();
  auto* next_out = reinterpret_cast<uint8_t*>(out.data());
  const auto result =
      BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next_out, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0) return std::nullopt;
  // out_left is the untouched room, so what remains is exactly the decoded bytes.
  out.resize(out.size() - out_left);
  // Example with max_size 10: a stream decoding to 11 bytes fills the 11-byte buffer, leaves
  // out_left at 0 and gives size 11, which is rejected here.
  if (out.size() > max_size) return std::nullopt;
  return out;
}

// Example for an HTML page with one table hash: "<base>; object-src 'none'; …; frame-ancestors
// 'none'; script-src 'self' 'sha256-A…' " followed by the page's own hashes.
std::string content_security_policy_for(std::string_view base, const AssetTable& table,
                                        const Asset& asset) {
  std::string policy(base);
  policy += "; ";
  policy += kHardeningDirectives;
  // A non-HTML asset gets only the base policy and the hardening directives, with no script-src
  // added.
  if (!asset.mime_type.starts_with("text/html")) return policy;
  // 'self' lets the bundle (served from this origin) load; the hashes name
  // the exact scripts the page may run.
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

// The 32-byte digest encodes to BASE64_ENCODE_RAW_LENGTH(32) = 44 characters, padding included.
// The buffer has no terminating NUL, so the string is built from its size.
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

// Offsets are found in a lowercased copy, so "<SCRIPT" matches too, and the text is cut from the
// original html at those same offsets. The scan stops at the first tag without a '>' or without a
// later "</script". Each search resumes at the closing tag, so a script's text is not searched for
// another opening tag. src counts only after a blank, tab or newline.
std::vector<std::string> inline_scripts(std::string_view html) {
  const std::string low = ascii_lowercase(html);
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

// Example: "/assets/index-B2xk_9aQ.js" gives the name "index-B2xk_9aQ" of length 14. Its character
// at 14 − 9 = 5 is '-', and "B2xk_9aQ" is all allowed characters, so the result is true. A
// subfolder such as "/assets/a/b-12345678.js" gives false. The minimum of 10 characters leaves at
// least one character before the dash.
bool is_content_named(std::string_view path) {
  constexpr std::string_view kFolder = "/assets/";
  constexpr std::size_t kDigest = 8;
  if (!path.starts_with(kFolder)) return false;
  std::string_view name = path.substr(kFolder.size());
  const auto dot = name.rfind('.');
  if (name.find('/') != std::string_view::npos || dot == std::string_view::npos) return false;
  name = name.substr(0, dot);
  if (name.size() < kDigest + 2 || name[name.size() - kDigest - 1] != '-') return false;
  return std::ranges::all_of(name.substr(name.size() - kDigest), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

// Only the first 16 digest bytes are used, giving 32 lowercase hex digits inside double quotes.
std::string etag_of(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (std::size_t i = 0; i < 16; ++i) {
    tag += kHex[digest[i] >> 4];
    tag += kHex[digest[i] & 0xf];
  }
  return tag + "\"";
}

// The dot must come after the last '/', so "/v1.2/readme" gives application/octet-stream. The
// extension is lowercased first, so ".PNG" maps to image/png.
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
    const std::string ext = ascii_lowercase(file_name.substr(dot));
    for (auto [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace tessavon
