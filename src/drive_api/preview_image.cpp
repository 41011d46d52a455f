/*
 * Fetches preview pictures of Drive files, and decides before any request whether a URL's origin
 * may receive the access token. origin_of parses a URL with libcurl into a lower-case scheme, host
 * and port. may_carry_drive_token compares that origin with the Drive content hosts (over https
 * only) and with the configured API and upload bases. get_image_bytes applies that check, then
 * sends a GET with a body cap and takes the picture type from Content-Type through
 * image_mime_type. fetch_preview_image chooses between the sized thumbnail link and the file's
 * full media, which fetch_media_image asks of the API base.
 */
#include "drive_api/preview_image.hpp"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/logging.hpp"
#include "base/utf8.hpp"
#include "drive_api/drive_log.hpp"
#include "drive_api/drive_request.hpp"
#include "http_client/curl_url.hpp"
#include "http_client/http_error.hpp"
#include "http_client/pool.hpp"

namespace tessavon {

namespace {

// This marks the size suffix of a thumbnail link, as in "…=s220".
constexpr std::string_view kSizeMarker = "=s";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Scheme, host and port of a URL as libcurl reads it (the HTTP client sends
// through the same parser), all lower case; nothing when it does not parse.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<Origin> origin_of(std::string_view url) {
  // A space, control byte or DEL anywhere is refused before parsing, so such a URL never gets an
  // origin and never carries the token.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  http::CurlUrl parsed(curl_url());
  if (!parsed) return std::nullopt;
  const std::string text(url);
  // Any parse failure gives no origin, which the caller treats as a host that may not see the
  // token.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(parsed.get(), which, &raw, flags) != CURLUE_OK || raw == nullptr)
      return std::nullopt;
    http::CurlText owned(raw);
    return ascii_lowercase(owned.get());
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

bool is_subdomain_of(std::string_view host, std::string_view dotted_domain) {
  // The host must be strictly longer than the domain, so the bare domain does not count. With
  // ".googleusercontent.com", "lh3.googleusercontent.com" matches but "googleusercontent.com" does
  // not, and the leading dot keeps "xgoogleusercontent.com" out.
  return host.size() > dotted_domain.size() && host.ends_with(dotted_domain);
}

// Google's hosts of Drive's pictures and export links. No other Google
// host: googleapis.com alone serves anyone's content (a bucket of
// storage.googleapis.com is anyone's), so only the Drive API's own origin
// of it is trusted, and that comes from the configured bases.
bool is_drive_content_host(std::string_view host) {
  return host == "drive.google.com" || host == "docs.google.com" ||
         is_subdomain_of(host, ".googleusercontent.com");
}

bool same_origin(const Origin& a, const Origin& b) {
  // All three parts must match, so an https base does not admit the same host over http or on
  // another port.
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string_view trim_ascii_blanks(std::string_view text) {
  // Only space and tab are stripped; these are the blanks allowed around a header's media type.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool allows_direct_media(std::string_view mime_type, std::uint64_t size) {
  return mime_type.starts_with("image/") && size <= kDirectMediaLimit;
}

std::string sized_thumbnail_url(std::string_view link, std::uint32_t pixels) {
  // Only the last "=s" counts, so an earlier one elsewhere in the link is left alone. Example:
  // "…/abc=s220" with 640 becomes "…/abc=s640", while "…/abc=s220-c" comes back unchanged because
  // "-c" is not all digits.
  const std::size_t at = link.rfind(kSizeMarker);
  if (at == std::string_view::npos) return std::string(link);
  const std::string_view rest = link.substr(at + kSizeMarker.size());
  if (rest.empty() || !std::ranges::all_of(rest, is_digit)) return std::string(link);
  return fmt::format("{}{}{}", link.substr(0, at), kSizeMarker, pixels);
}

bool may_carry_drive_token(std::string_view url, std::string_view api_base,
                           std::string_view upload_base) {
  const auto target = origin_of(url);
  if (!target) return false;
  // The content hosts count only over https. An http link to one of them falls through to the base
  // comparison and fails unless a base has that exact origin.
  if (target->scheme == "https" && is_drive_content_host(target->host)) return true;
  for (std::string_view base : {api_base, upload_base}) {
    if (base.empty()) continue;
    const auto own = origin_of(base);
    if (own && same_origin(*own, *target)) return true;
  }
  return false;
}

std::string image_mime_type(const http::Headers& headers, std::string_view fallback) {
  const auto value = headers.get("Content-Type");
  if (!value) return std::string(fallback);
  // Any byte outside visible ASCII and tab makes the answer the fallback, so a header with control
  // or non-ASCII bytes never becomes the reported type.
  for (unsigned char c : *value)
    if (!((c >= 32 && c <= 126) || c == '\t')) return std::string(fallback);
  // The type ends at the first ";", so "image/png; q=1" gives "image/png". The prefix test is case
  // sensitive, so "Image/PNG" gives the fallback.
  const std::string_view type = trim_ascii_blanks(value->substr(0, value->find(';')));
  if (type.empty() || !type.starts_with("image/")) return std::string(fallback);
  return std::string(type);
}

Result<PreviewImage> get_image_bytes(const DriveClient& client, std::string_view url,
                                     std::string_view default_mime_type, std::stop_token stop) {
  if (!may_carry_drive_token(url, client.api_base, client.upload_base)) {
    // Checked before the token is even looked up: a link from Drive's answer
    // is outside input, and the token must never reach a host of its choice.
    return fail(AppError::http(http::builder_error(
        "the Drive access token is not sent to this address",
        fmt::format("{} is neither a Drive content host over https nor the Drive API's own",
                    url))));
  }
  DriveRequest request;
  request.url = std::string(url);
  request.client = http::primary_client(client.clients);
  request.max_body = kImageBodyLimit;
  http::Response response = TV_TRY(
      send_with_retry<http::Response>(client, request, read_whole_response(), std::move(stop)));
  std::string mime = image_mime_type(response.head.headers, default_mime_type);
  return PreviewImage{std::move(response.body), std::move(mime)};
}

Result<PreviewImage> fetch_media_image(const DriveClient& client, std::string_view file_id,
                                       std::string_view mime_type, std::stop_token stop) {
  const std::string url =
      fmt::format("{}/files/{}?alt=media&supportsAllDrives=true", client.api_base, file_id);
  return get_image_bytes(client, url, mime_type, std::move(stop));
}

Result<PreviewImage> fetch_preview_image(const DriveClient& client, std::string_view file_id,
                                         std::optional<std::string_view> thumbnail_link,
                                         std::string_view mime_type, std::uint64_t size,
                                         std::uint32_t pixels, bool prefer_media,
                                         std::stop_token stop) {
  // This is decided once and gates both media attempts below.
  const bool direct = allows_direct_media(mime_type, size);
  if (prefer_media && direct) {
    // A failed first media attempt is dropped rather than returned, so the link can still answer.
    if (auto media = fetch_media_image(client, file_id, mime_type, stop)) return media;
  }
  // A link that is empty or only white space counts as no link.
  if (thumbnail_link && !utf8::trim_white_space(*thumbnail_link).empty()) {
    auto linked = get_image_bytes(client, sized_thumbnail_url(*thumbnail_link, pixels),
                                  kLinkImageMimeType, stop);
    // For a file that cannot go as full media, the link's result is final, failure included. Only
    // for an image within the limit does a failed link lead on to media. Example: a PDF with a
    // broken link returns the link's error, while a 2 MB "image/png" returns its media.
    if (linked || !direct) return linked;
    log_debug(kDriveApiLogTarget, "Fallback direct media preview for {}: {}", file_id,
              linked.error().message());
  }
  // With prefer_media, this is the second media attempt for the same file.
  if (direct) return fetch_media_image(client, file_id, mime_type, std::move(stop));
  return fail(AppError::invalid_input(std::string(kNoPreviewText)));
}

}  // namespace tessavon
