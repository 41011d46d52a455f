/*
 * Turns the raw bytes of one loopback request into a verdict for the listener. It takes the target
 * from the request's first line and parses it with libcurl's URL API, placed after a fixed
 * loopback host. It splits the query into form-decoded pairs, keeping only code, state, error and
 * scope. The verdict checks state first, then error, then code and scope.
 */
#include "auth/oauth_callback.hpp"

#include <memory>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "auth/oauth_pages.hpp"
#include "base/utf8.hpp"
#include "http_client/curl_url.hpp"
#include "http_client/request.hpp"

namespace tessavon {

namespace {

// Query values arrive form-encoded; bytes that are not UTF-8 are replaced.
std::string form_decode(std::string_view text) {
  return utf8_lossy(http::form_urldecode(text));
}

// Splits at runs of Unicode white space; `text` is valid UTF-8.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    auto decoded = utf8::decode_at(text, i);
    // A byte that does not decode advances one position and counts as non-blank, so it stays part
    // of the current item.
    std::size_t length = decoded ? decoded->length : 1;
    bool blank = decoded && utf8::is_white_space(decoded->code_point);
    // start holds npos between items. A blank character closes the open item, and the first
    // non-blank character opens a new one. Example: "GET /cb?x HTTP/1.1" gives GET, /cb?x and
    // HTTP/1.1.
    if (blank && start != std::string_view::npos) {
      items.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  // The last item has no trailing blank to close it.
  if (start != std::string_view::npos) items.push_back(text.substr(start));
  return items;
}

CallbackVerdict fail_with(std::string reply, std::string text) {
  CallbackVerdict verdict;
  verdict.kind = CallbackVerdict::Kind::Fail;
  verdict.reply = std::move(reply);
  verdict.error = AppError::auth(std::move(text));
  return verdict;
}

}  // namespace

std::string callback_request_target(std::string_view request_bytes) {
  const std::string text = utf8_lossy(request_bytes);
  std::string_view line = text;
  // Only the first line counts, without its CR. Text with no newline is treated as one line.
  if (auto newline = line.find('\n'); newline != std::string_view::npos) {
    line = line.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  auto items = split_white_space(line);
  // An empty request, or a single item such as "GET", gives "/". That target has no query, so it
  // carries no state and becomes a stray.
  return items.size() >= 2 ? std::string(items[1]) : std::string("/");
}

CallbackParams read_callback_query(std::string_view query) {
  CallbackParams params;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2", are skipped. A piece with no '=' gets an empty value.
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string key = form_decode(piece.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    // A repeated key overwrites the earlier one: "code=a&code=b" keeps "b". Keys outside these
    // four are ignored.
    if (key == "code") {
      params.code = std::move(value);
    } else if (key == "state") {
      params.state = std::move(value);
    } else if (key == "error") {
      params.error = std::move(value);
    } else if (key == "scope") {
      params.scope = std::move(value);
    }
  }
  return params;
}

Result<CallbackParams> parse_callback_target(std::string_view target) {
  http::CurlUrl url(curl_url());
  if (!url) return fail(AppError::auth("Callback URL lỗi: out of memory"));
  const std::string absolute = fmt::format("http://127.0.0.1{}", target);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, absolute.c_str(), 0))
    return fail(AppError::auth(fmt::format("Callback URL lỗi: {}", curl_url_strerror(rc))));
  CURLUcode rc = CURLUE_OK;
  const http::CurlText query = http::url_part(url, CURLUPART_QUERY, &rc);
  // A query that is absent or empty gives empty params, not an error.
  if (rc == CURLUE_NO_QUERY || (rc == CURLUE_OK && !query)) return CallbackParams{};
  if (rc != CURLUE_OK)
    return fail(AppError::auth(fmt::format("Callback URL lỗi: {}", curl_url_strerror(rc))));
  return read_callback_query(query.get());
}

CallbackVerdict judge_callback_request(std::string_view request_bytes,
                                       std::string_view expected_state) {
  // Anything that does not carry this run's state is not the browser coming
  // back from Google: an icon request, a crawler, another local program, a
  // forged callback. It gets a 404 and the sign-in keeps waiting, so none of
  // them can end it.
  CallbackVerdict stray;
  stray.kind = CallbackVerdict::Kind::ReplyAndWait;
  stray.reply = not_found_reply();

  const std::string target = callback_request_target(request_bytes);
  // Answered before any parsing.
  if (target == "/favicon.ico") return stray;
  auto params = parse_callback_target(target);
  // A target that does not parse is a stray, so it cannot end the run.
  if (!params) return stray;
  // State is checked before error and code. An error or code that arrives without this run's state
  // is therefore ignored, not acted on.
  if (!params->state || *params->state != expected_state) return stray;
  if (params->error) {
    return fail_with(refusal_reply(*params->error),
                     fmt::format("Google OAuth trả về lỗi: {}", *params->error));
  }
  if (params->code) {
    // This is a substring test: any scope text containing "auth/drive" passes, and a code with no
    // scope at all is accepted.
    if (params->scope && params->scope->find("auth/drive") == std::string::npos)
      return fail_with(missing_permission_reply(), std::string(kMissingDrivePermissionText));
    CallbackVerdict verdict;
    verdict.kind = CallbackVerdict::Kind::Accept;
    verdict.code = std::move(*params->code);
    return verdict;
  }
  // The state matches but there is neither an error nor a code. The default verdict closes without
  // a reply and keeps waiting.
  return CallbackVerdict{};
}

}  // namespace tessavon
