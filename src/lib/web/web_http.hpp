// The listener's glue to the server library (libmicrohttpd): what an
// answer is built as (Reply) and how it is queued with the headers every
// answer carries, and what a request's connection says of itself (its
// headers, its peer, whether its client hung up).
#pragma once

#include <microhttpd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavon {

// The policy of answers that are not pages.
inline constexpr std::string_view kDataPolicy = "default-src 'none'; frame-ancestors 'none'";

struct Reply {
  unsigned status = MHD_HTTP_OK;
  std::string content_type = "application/json";
  std::string body;
  std::string policy = std::string(kDataPolicy);
  std::string cache = "no-store";
  std::vector<std::pair<std::string, std::string>> headers;
  // Answered once the request is whole (its body read and dropped), so the
  // connection stays: a proxy's connection carries other visitors' too.
  bool keep_connection = false;
};

Reply json_reply(unsigned status, std::string body);
// {"error": text} with `status`.
Reply error_reply(unsigned status, std::string_view text);
// 429 with Retry-After.
Reply wait_reply(std::chrono::seconds wait, std::string_view text);

// The headers every answer carries (its policy, its caching, no framing,
// no sniffing; over TLS, Strict-Transport-Security).
void add_common_headers(MHD_Response* response, std::string_view policy, std::string_view cache,
                        bool tls);
// Queues `reply` on the connection.
MHD_Result send_reply(MHD_Connection* c, const Reply& reply, bool tls);

const char* header(MHD_Connection* c, const char* name);
std::string_view header_text(MHD_Connection* c, const char* name);
// How many times a request gives a header: a second Host or Authorization
// could mean one thing to a proxy and another here.
unsigned header_count(MHD_Connection* c, const char* name);
// Every header line of the request, in order.
std::vector<std::pair<std::string_view, std::string_view>> header_fields(MHD_Connection* c);
// The connection's own address, as text ("?" when it cannot be told).
std::string peer_of(MHD_Connection* c);
// Every X-Forwarded-For line of the request, in order.
std::vector<std::string_view> forwarded_for(MHD_Connection* c);
// Whether the client has closed its side of the connection: an answer
// would go nowhere.
bool client_hung_up(MHD_Connection* c);

}  // namespace tessavon
