/*
 * Chooses the pooled client a transfer request goes over, and resends a failed HTTP/3 send once
 * over HTTP/2. A lane comes from a shared atomic counter, and transfer_client maps it to a client.
 * On a fallback error, send_on_lane clears the process-wide http3_usable flag and resends on that
 * lane's HTTP/2 client.
 */
#include "drive_api/transfer_lane.hpp"

#include "base/logging.hpp"
#include "http_client/http_error.hpp"

namespace tessavon {

std::uint64_t take_lane(const http::HttpClients& clients) {
  const std::uint64_t taken = clients.next_lane->fetch_add(1);
  // The modulo keeps any counter value within the HTTP/2 list; for example, counter 7 with 3
  // clients gives lane 1.
  return taken % clients.http2.size();
}

LaneClient transfer_client(const DriveClient& drive, std::uint64_t lane, bool http3_switch) {
  const auto& clients = drive.clients;
  const bool use_http3 =
      http3_switch && clients.http3_usable->load() && drive.api_base.starts_with("https://");
  // The lane is reduced again for each list, so the two lists may differ in size; lane 4 with 2
  // HTTP/3 clients picks entry 0.
  if (use_http3) return {clients.http3[lane % clients.http3.size()], true};
  return {clients.http2[lane % clients.http2.size()], false};
}

std::string_view protocol_label(http::Protocol protocol) {
  switch (protocol) {
    case http::Protocol::Http11:
      return "H1.1";
    case http::Protocol::Http2:
      return "H2";
    case http::Protocol::Http3:
      return "H3/QUIC";
    case http::Protocol::Http10:
    case http::Protocol::Unknown:
      break;
  }
  return "HTTP";
}

bool is_h3_fallback_error(const AppError& error) {
  const HttpError* http = error.http_error();
  // A cancelled send is never resent, so a stop does not mark HTTP/3 unusable.
  if (!http || http::was_cancelled(*http)) return false;
  return http->kind == HttpErrorKind::Connect || http->kind == HttpErrorKind::Timeout ||
         http->kind == HttpErrorKind::Request;
}

namespace detail {

Status send_on_lane(const DriveClient& drive, std::uint64_t lane, bool http3_switch,
                    const std::function<Status(const http::HttpClient&, bool)>& send) {
  const LaneClient chosen = transfer_client(drive, lane, http3_switch);
  Status first = send(*chosen.client, chosen.http3);
  // Success, an HTTP/2 send, or any other error returns the first outcome unchanged.
  if (first || !chosen.http3 || !is_h3_fallback_error(first.error())) return first;

  log_warn(kDriveLogTarget, "HTTP/3 QUIC không khả dụng, tự động fallback sang HTTP/2: {}",
           first.error().message());
  // The flag is cleared before the resend, so every later transfer_client call, on any lane,
  // chooses HTTP/2.
  drive.clients.http3_usable->store(false);
  const auto& http2 = drive.clients.http2[lane % drive.clients.http2.size()];
  return send(*http2, false);
}

}  // namespace detail

Result<http::Response> fetch_with_h3_fallback(const DriveClient& drive, std::uint64_t lane,
                                              bool http3_switch, const RequestBuild& build,
                                              std::size_t max_body) {
  LaneSend<http::Response> send = [&](const http::HttpClient& client,
                                      bool via_http3) -> Result<http::Response> {
    // The request is built inside each send, so the HTTP/2 resend gets its own request and body.
    http::Request request = TV_TRY(build(via_http3));
    auto response = client.fetch(request, max_body);
    if (!response) return fail(AppError::http(std::move(response.error())));
    return std::move(*response);
  };
  return send_with_h3_fallback<http::Response>(drive, lane, http3_switch, send);
}

void apply_stall_limit(http::Request& request, const DriveClient& drive) {
  request.stall_limit(drive.transfer_stall_window);
}

}  // namespace tessavon
