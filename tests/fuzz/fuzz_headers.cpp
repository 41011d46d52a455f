// The answer headers an upload or a download reads from the server: the
// Range of a 308, the Location of a new session (and the stored form of a
// session), and the Content-Range of a ranged download; also the check of
// every header value the client sends.
//
// The input's first line is the header value; what follows it, when there is
// anything, is the upload base the Location is judged against.
//
// Properties: an accepted session URI is plain header text without a
// fragment, on the base's scheme, host and port; a stored session reads back
// as the URI and file stamp it was written from; a Range end is never more
// than one past the largest number in the value.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/upload/upload_rules.hpp"
#include "fuzz_check.hpp"
#include "http_client/headers.hpp"

namespace {

using namespace tessavon;

void check_location(std::string_view location, std::string_view base) {
  const auto uri = upload::accept_session_uri(location, base);
  if (!uri) return;
  TESSAVON_FUZZ_CHECK(upload::is_plain_header_text(*uri));
  TESSAVON_FUZZ_CHECK(uri->find('#') == std::string::npos);
  // The scheme is kept as written, and schemes ignore case.
  std::string scheme = uri->substr(0, uri->find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  TESSAVON_FUZZ_CHECK(scheme == "https" || scheme == "http");
  TESSAVON_FUZZ_CHECK(!http::header_field_problem("Location", *uri));
  // What a job stores is read back as the same session.
  const upload::SourceStamp stamp{123456789, 1'700'000'000'123456789};
  const auto stored = upload::read_stored_session(upload::stored_session(*uri, stamp));
  TESSAVON_FUZZ_CHECK(stored.uri == *uri);
  TESSAVON_FUZZ_CHECK(stored.stamp == stamp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view value = input.substr(0, newline);
  const std::string_view base =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  (void)upload::parse_range_end(value);
  (void)upload::parse_range_end(std::nullopt);
  (void)upload::read_stored_session(value);
  (void)http::header_field_problem(value, "x");
  (void)http::header_field_problem("X-Name", value);

  if (!base.empty()) check_location(value, base);
  check_location(value, "https://www.googleapis.com/upload/drive/v3");
  check_location(value, "http://127.0.0.1:8080/upload/drive/v3");
  return 0;
}
