// Owners of what libcurl's URL parser hands out, and a reader of one part.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace tessavon::http {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;

// One part of a parsed URL; empty when the URL has none or libcurl fails.
inline CurlText url_part(const CurlUrl& url, CURLUPart part, CURLUcode* code = nullptr) {
  char* raw = nullptr;
  const CURLUcode rc = curl_url_get(url.get(), part, &raw, 0);
  if (code) *code = rc;
  return CurlText(rc == CURLUE_OK ? raw : nullptr);
}

// Whether the URL's scheme is http or https.
inline bool has_http_scheme(const CurlUrl& url) {
  const CurlText scheme = url_part(url, CURLUPART_SCHEME);
  if (!scheme) return false;
  const std::string_view text(scheme.get());
  return text == "http" || text == "https";
}

}  // namespace tessavon::http
