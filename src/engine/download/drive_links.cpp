/*
 * Turns pasted text into Drive ids and queues them as downloads. parse_drive_links cuts the text
 * into pieces and strips each one. recognise then reads a piece either as an http(s) URL, through
 * libcurl's parser, or as a bare id, and ids already seen are dropped. enqueue_download_from_links
 * fetches each id's metadata with its resource key and stops at the first failure. It then passes
 * every collected item to enqueue_download_item in a single call.
 */
#include "engine/download/drive_links.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "drive_api/drive_error.hpp"
#include "drive_api/metadata.hpp"
#include "engine/download/enqueue_downloads.hpp"
#include "http_client/request.hpp"

namespace tessavon {

namespace {

// A link's id needs at least 10 characters and a bare piece at least 15. Both are capped at
// kIdMax.
constexpr std::size_t kLinkIdMin = 10;
constexpr std::size_t kBareIdMin = 15;
constexpr std::size_t kIdMax = 128;
// Google's web services and the domain Google serves user content from. A
// plain suffix test, as the rule has always been.
constexpr std::string_view kAcceptedHostSuffixes[] = {"google.com", "googleusercontent.com"};

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Both bounds are inclusive: with min_length 10, a 10-character id passes and a 129-character one
// fails.
bool is_valid_id(std::string_view id, std::size_t min_length) {
  return id.size() >= min_length && id.size() <= kIdMax && std::ranges::all_of(id, is_id_char);
}

// Splits at Unicode white space, "," and ";"; bytes that are not UTF-8 stay
// inside their piece.
std::vector<std::string_view> split_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // i moves on by the decoded sequence length, or by one byte when decode_at fails. A multi-byte
  // separator is therefore consumed whole, and a stray byte never stalls the loop.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    bool separator = text[i] == ',' || text[i] == ';';
    if (auto d = utf8::decode_at(text, i)) {
      length = d->length;
      separator = separator || utf8::is_white_space(d->code_point);
    }
    if (separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + length;
    }
    i += length;
  }
  // Adjacent separators yield empty pieces, and the last piece is pushed even when empty; "a,,b"
  // gives "a", "", "b". The caller skips empty pieces after stripping.
  pieces.push_back(text.substr(start));
  return pieces;
}

bool is_wrapper(char c) {
  return c == '"' || c == '\'' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
         c == ']';
}

// White space is trimmed first so the wrappers at the edges are reached, then trailing commas,
// periods and semicolons go. For example "[ID]" becomes "ID" and "ID;" becomes "ID".
std::string_view strip_piece(std::string_view piece) {
  piece = utf8::trim_white_space(piece);
  while (!piece.empty() && is_wrapper(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && is_wrapper(piece.back())) piece.remove_suffix(1);
  while (!piece.empty() && (piece.back() == ',' || piece.back() == '.' || piece.back() == ';'))
    piece.remove_suffix(1);
  return piece;
}

// Query values arrive form-encoded; bytes that are not UTF-8 are replaced.
std::string form_decode(std::string_view text) {
  return utf8_lossy(http::form_urldecode(text));
}

struct QueryPair {
  std::string key;
  std::string value;
};

// Splits at '&' only, skipping empty parts such as the middle of "a&&b" or a trailing '&'. A part
// without '=' becomes a key with an empty value. Key and value are decoded separately, so an
// encoded '=' or '&' stays inside them.
std::vector<QueryPair> query_pairs(std::string_view query) {
  std::vector<QueryPair> pairs;
  std::size_t start = 0;
  // Using <= lets an empty query run once, find an empty part, and stop with no pairs.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    if (!part.empty()) {
      const auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        pairs.push_back({form_decode(part), {}});
      } else {
        pairs.push_back({form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1))});
      }
    }
    start = end + 1;
  }
  return pairs;
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
  std::string query;
};

struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // A part the URL lacks gives nullopt. The libcurl-allocated string is copied before curl_free
  // releases it.
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// An absolute URL as libcurl's parser reads it (scheme required).
std::optional<UrlParts> parse_url(std::string_view piece) {
  UrlHandle url;
  if (!url.handle) return std::nullopt;
  const std::string text(piece);
  // CURLU_NON_SUPPORT_SCHEME lets schemes libcurl cannot fetch still parse, leaving the http/https
  // test to link_ref.
  if (curl_url_set(url.handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  parts.scheme = url_part(url.handle, CURLUPART_SCHEME).value_or("");
  parts.host = url_part(url.handle, CURLUPART_HOST).value_or("");
  // A missing path reads as "/", which then yields too few segments to hold an id pair.
  parts.path = url_part(url.handle, CURLUPART_PATH).value_or("/");
  parts.query = url_part(url.handle, CURLUPART_QUERY).value_or("");
  return parts;
}

bool is_accepted_host(std::string_view host) {
  // Lowercasing first means "Drive.Google.COM" matches the suffix "google.com".
  const std::string lower = ascii_lowercase(host);
  return std::ranges::any_of(kAcceptedHostSuffixes,
                             [&](std::string_view suffix) { return lower.ends_with(suffix); });
}

// Looks like "scheme:" at the start, so the piece is read as a URL.
bool has_scheme(std::string_view piece) {
  const auto colon = piece.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(piece[0])) return false;
  return std::all_of(
      piece.begin() + 1, piece.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      });
}

std::optional<DriveLinkRef> link_ref(const UrlParts& url) {
  const std::string scheme = ascii_lowercase(url.scheme);
  if ((scheme != "http" && scheme != "https") || url.host.empty()) return std::nullopt;
  if (!is_accepted_host(url.host)) return std::nullopt;

  const auto pairs = query_pairs(url.query);
  DriveLinkRef ref;
  for (const auto& pair : pairs) {
    // The first non-empty resourcekey is taken, and it is kept even when the id later comes from
    // the path.
    if (pair.key == "resourcekey" && !pair.value.empty()) {
      ref.resourceKey = pair.value;
      break;
    }
  }
  // If the first "id" value is invalid, the loop breaks and the path is tried instead, so
  // "?id=short" can still succeed through /d/{id}.
  for (const auto& pair : pairs) {
    if (pair.key != "id") continue;
    if (is_valid_id(pair.value, kLinkIdMin)) {
      ref.fileId = pair.value;
      return ref;
    }
    break;  // only the first "id" is looked at
  }

  std::string_view path = url.path;
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    segments.push_back(
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A single segment cannot hold a marker followed by an id.
  if (segments.size() < 2) return std::nullopt;
  // For "/file/d/ABC.../view" the segments are file, d, ABC..., view. The first "d" or "folders"
  // that is followed by a valid id wins.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if ((segments[i] == "d" || segments[i] == "folders") &&
        is_valid_id(segments[i + 1], kLinkIdMin)) {
      ref.fileId = std::string(segments[i + 1]);
      return ref;
    }
  }
  return std::nullopt;
}

std::optional<DriveLinkRef> recognise(std::string_view piece) {
  // A piece that looks like a URL but fails libcurl's parse falls through to the bare-id checks. A
  // parsed URL's answer, even nullopt, is final.
  if (has_scheme(piece)) {
    if (auto url = parse_url(piece)) return link_ref(*url);
  }
  if (piece.find('/') != std::string_view::npos) return std::nullopt;  // "://" included
  if (!is_valid_id(piece, kBareIdMin)) return std::nullopt;
  // A bare id carries no resource key.
  return DriveLinkRef{std::string(piece), std::nullopt};
}

}  // namespace

std::vector<DriveLinkRef> parse_drive_links(std::string_view text) {
  std::vector<DriveLinkRef> refs;
  std::set<std::string> seen;
  for (std::string_view raw : split_pieces(text)) {
    const std::string_view piece = strip_piece(raw);
    if (piece.empty()) continue;
    auto ref = recognise(piece);
    // Duplicates are judged by fileId alone, so the same id seen again with another resource key
    // keeps the first occurrence's key.
    if (!ref || !seen.insert(ref->fileId).second) continue;
    refs.push_back(std::move(*ref));
  }
  return refs;
}

std::string link_access_error_text(std::string_view file_id) {
  return fmt::format(
      "Không truy cập được link Google Drive (ID: {}). Hãy kiểm tra quyền chia sẻ 'Bất kỳ ai có "
      "đường liên kết' hoặc quyền tài khoản của bạn.",
      file_id);
}

Result<std::vector<TransferTask>> enqueue_download_from_links(
    TransferEngine& engine, const DriveClient& drive, std::string_view raw_input,
    const std::optional<std::string>& target_dir) {
  const auto refs = parse_drive_links(raw_input);
  if (refs.empty()) return fail(AppError::invalid_input(std::string(kNoDriveLinkText)));

  std::vector<DownloadItemInput> items;
  items.reserve(refs.size());
  // Lookups run one at a time, and any failure returns before enqueue_download_item is reached, so
  // nothing is queued.
  for (const auto& ref : refs) {
    std::optional<std::string_view> key;
    if (ref.resourceKey) key = *ref.resourceKey;
    auto file = get_drive_file(drive, ref.fileId, key);
    if (!file) {
      const AppError& error = file.error();
      // Only DriveApi errors with status 403 or 404 become the access message naming the id.
      // Network, auth and other errors pass through unchanged.
      if (error.is(AppError::Kind::DriveApi) && (error.status() == 403 || error.status() == 404))
        return fail(AppError::invalid_input(link_access_error_text(ref.fileId)));
      return fail(error);
    }
    // The key travels with the task: Drive asks for it on the media and
    // export requests of such a file too.
    std::optional<std::string> task_key;
    // A key that is only white space after decoding is not stored with the task.
    if (key) {
      std::string_view trimmed = utf8::trim_white_space(*key);
      if (!trimmed.empty()) task_key = std::string(trimmed);
    }
    // Fields follow DownloadItemInput's order. exportFormat is left empty so the user's export
    // setting applies, and shortcutTargetId lets enqueue_download_item resolve a pasted shortcut.
    items.push_back(DownloadItemInput{
        file->id, file->name, file->size, file->mimeType, file->isFolder, file->md5Checksum,
        task_key, file->sha256Checksum, file->modifiedTime, std::nullopt, file->shortcutTargetId});
  }
  return enqueue_download_item(engine, items, target_dir);
}

}  // namespace tessavon
