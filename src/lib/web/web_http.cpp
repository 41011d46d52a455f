/*
 * Builds answers (Reply) and queues them on a libmicrohttpd connection with the headers every
 * answer carries, and reads what a connection says of itself: its headers, its peer address and
 * whether the client has hung up. json_reply, error_reply and wait_reply build on each other, each
 * starting from Reply's defaults. send_reply is the one path from a Reply onto the connection.
 */
#include "lib/web/web_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include "base/json_write.hpp"

namespace tessavon {

Reply json_reply(unsigned status, std::string body) {
  // Every other field keeps Reply's defaults: JSON content type, the data policy, no-store and no
  // extra headers.
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply error_reply(unsigned status, std::string_view text) {
  std::string body = R"({"error":)";
  // append_json_string quotes and escapes the text, so the body stays valid JSON whatever the
  // message holds.
  append_json_string(body, text);
  body += "}";
  return json_reply(status, std::move(body));
}

Reply wait_reply(std::chrono::seconds wait, std::string_view text) {
  Reply r = error_reply(MHD_HTTP_TOO_MANY_REQUESTS, text);
  // Retry-After is given in whole seconds: a wait of 1s sends "1".
  r.headers.emplace_back("Retry-After", std::to_string(wait.count()));
  return r;
}

void add_common_headers(MHD_Response* response, std::string_view policy, std::string_view cache,
                        bool tls) {
  // libmicrohttpd takes NUL-terminated strings, so the views are copied first.
  const std::string csp(policy);
  const std::string cache_control(cache);
  MHD_add_response_header(response, "Content-Security-Policy", csp.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "Cross-Origin-Opener-Policy", "same-origin");
  MHD_add_response_header(response, "Cross-Origin-Resource-Policy", "same-origin");
  MHD_add_response_header(response, "Cache-Control", cache_control.c_str());
  // 31536000 seconds is one year; the header is added only when the listener serves TLS.
  if (tls) MHD_add_response_header(response, "Strict-Transport-Security", "max-age=31536000");
}

MHD_Result send_reply(MHD_Connection* c, const Reply& reply, bool tls) {
  // MUST_COPY has libmicrohttpd copy the body, so `reply` may go away right after this call.
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  // If the response cannot be built, MHD_NO fails the connection.
  if (!response) return MHD_NO;
  add_common_headers(response, reply.policy, reply.cache, tls);
  // An empty content type sends no Content-Type header, as a 304 or a redirect needs.
  if (!reply.content_type.empty())
    MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(c, reply.status, response);
  // Queuing holds its own reference to the response; this drops the one taken at create.
  MHD_destroy_response(response);
  return queued;
}

const char* header(MHD_Connection* c, const char* name) {
  return MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
}

std::string_view header_text(MHD_Connection* c, const char* name) {
  const char* value = header(c, name);
  // An absent header and an empty one both read as an empty view.
  return value ? std::string_view(value) : std::string_view();
}

// How many times a request gives a header: a second Host or Authorization
// could mean one thing to a proxy and another here.
unsigned header_count(MHD_Connection* c, const char* name) {
  struct Count {
    const char* name;
    unsigned n = 0;
  } count{name};
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* cls, enum MHD_ValueKind, const char* key, const char*) -> MHD_Result {
        auto* counted = static_cast<Count*>(cls);
        // Header names have no case, hence strcasecmp. Returning MHD_YES keeps the walk going over
        // every line.
        if (::strcasecmp(key, counted->name) == 0) ++counted->n;
        return MHD_YES;
      },
      &count);
  return count.n;
}

// Every header line of the request, in order.
std::vector<std::pair<std::string_view, std::string_view>> header_fields(MHD_Connection* c) {
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* cls, enum MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        static_cast<std::vector<std::pair<std::string_view, std::string_view>>*>(cls)->emplace_back(
            key ? key : "", value ? value : "");
        return MHD_YES;
      },
      &fields);
  return fields;
}

// The connection's own address, as text ("?" when it cannot be told).
std::string peer_of(MHD_Connection* c) {
  const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* addr = info->client_addr;
  // Other families leave `text` empty, and an empty text becomes "?".
  if (addr->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof(text));
  } else if (addr->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
                sizeof(text));
  }
  return text[0] ? std::string(text) : std::string("?");
}

// Every X-Forwarded-For line of the request, in order.
std::vector<std::string_view> forwarded_for(MHD_Connection* c) {
  std::vector<std::string_view> lines;
  for (const auto& [name, value] : header_fields(c))
    if (::strcasecmp(std::string(name).c_str(), "X-Forwarded-For") == 0) lines.push_back(value);
  return lines;
}

// Whether the client has closed its side of the connection: its call's
// answer would go nowhere, so the work for it stops.
bool client_hung_up(MHD_Connection* c) {
  const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  // Without the descriptor, the client is taken as still there.
  if (!info) return false;
  // A zero timeout keeps the check from blocking. POLLRDHUP reports that the peer shut its writing
  // side.
  pollfd p{info->connect_fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace tessavon
