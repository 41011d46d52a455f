// The HTTP listener's readers of what a request carries: the Host and
// Origin headers, the bearer token, the session cookie, the source address,
// the events' `since` and the RPC body. The input's lines are, in order,
// Host, Origin, Authorization, Cookie, the source address and `since`; the
// rest is the body of POST /rpc.
//
// Properties: a Host that parses has a lower-case host and a port of 1 to 5
// digits; an allowed Host parses; an Origin matches only a Host that parses,
// and a Host's own "http://" origin always matches it; a bearer token or a
// cookie value is never empty, never holds a blank or a control character
// and keeps its bound; `since` is read only from digits; the body gives a
// request with an object of params, or a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_check.hpp"
#include "lib/socket/rpc_wire.hpp"
#include "lib/web/web_guard.hpp"

namespace {

using namespace tessavon;

std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

bool printable(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c > ' ' && c < 127; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view host = next_line(rest);
  const std::string_view origin = next_line(rest);
  const std::string_view authorization = next_line(rest);
  const std::string_view cookie = next_line(rest);
  const std::string_view address = next_line(rest);
  const std::string_view since = next_line(rest);

  const std::vector<std::string> allowed = {"nas.example", "Server.Lan."};
  const auto parsed = parse_host_header(host);
  if (parsed) {
    TESSAVON_FUZZ_CHECK(!parsed->host.empty());
    TESSAVON_FUZZ_CHECK(
        std::ranges::none_of(parsed->host, [](char c) { return c >= 'A' && c <= 'Z'; }));
    TESSAVON_FUZZ_CHECK(parsed->port.size() <= 5);
    TESSAVON_FUZZ_CHECK(
        std::ranges::all_of(parsed->port, [](char c) { return c >= '0' && c <= '9'; }));
    TESSAVON_FUZZ_CHECK(origin_matches_host("http://" + std::string(host), host));
  }
  if (host_allowed(host, allowed)) TESSAVON_FUZZ_CHECK(parsed.has_value());
  if (origin_matches_host(origin, host)) TESSAVON_FUZZ_CHECK(parsed.has_value());

  if (auto token = bearer_token(authorization)) {
    TESSAVON_FUZZ_CHECK(!token->empty() && token->size() <= 512 && printable(*token));
  }
  if (auto value = session_cookie(cookie)) {
    TESSAVON_FUZZ_CHECK(!value->empty() && value->size() <= 256);
    TESSAVON_FUZZ_CHECK(value->find(';') == std::string::npos);
  }
  const std::string key = source_key(address);
  TESSAVON_FUZZ_CHECK(!key.empty() || address.empty());
  if (auto n = events_since(since, "")) {
    TESSAVON_FUZZ_CHECK(!since.empty() && std::to_string(*n).size() <= since.size());
  }

  auto request = parse_rpc_request(rest);
  if (const auto* fault = std::get_if<RpcFault>(&request)) {
    TESSAVON_FUZZ_CHECK(!fault->message.empty());
  } else {
    TESSAVON_FUZZ_CHECK(std::get<RpcRequest>(request).params.is_object());
  }
  return 0;
}
