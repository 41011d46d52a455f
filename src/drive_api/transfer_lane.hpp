// How a transfer request picks its client from the pool, and how it falls
// back from HTTP/3 to HTTP/2.
//
// A lane, taken from the pool's shared round-robin counter, names one HTTP/2
// and one HTTP/3 client. A request goes over the lane's HTTP/3 client while
// the job's HTTP/3 switch is on, the process-wide `http3_usable` flag is set
// and the API base is https; otherwise over the lane's HTTP/2 client. When an
// HTTP/3 send cannot connect, times out or fails before the response head, a
// WARN is logged, HTTP/3 is marked unusable for the whole process, and the
// same request is built again and sent at once over HTTP/2 on the same lane,
// within the same attempt of the Drive request procedure. Only
// update_settings (enableHttp3 on) sets the flag again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "http_client/client.hpp"
#include "http_client/pool.hpp"

namespace tessavon {

inline constexpr std::string_view kDriveLogTarget = "tessavon_lib::drive_api";

// The counter's value before an atomic increment, modulo the number of
// HTTP/2 clients.
std::uint64_t take_lane(const http::HttpClients& clients);

struct LaneClient {
  std::shared_ptr<http::HttpClient> client;
  bool http3 = false;  // the lane's HTTP/3 entry (which may hold the HTTP/2 client)
};

// The client for the next send of a transfer request; evaluated afresh for
// every send.
LaneClient transfer_client(const DriveClient& drive, std::uint64_t lane, bool http3_switch);

// Puts the stall limit on a transfer request: a connection that stops
// moving bytes for the client's stall window (60 s) becomes a time-out,
// which the request procedure retries (and which sends a download segment
// back to its queue), instead of a task that stays "running" for ever.
void apply_stall_limit(http::Request& request, const DriveClient& drive);

// "H1.1", "H2", "H3/QUIC", or "HTTP" for any other version.
std::string_view protocol_label(http::Protocol protocol);

// Whether a failed HTTP/3 send is sent again over HTTP/2: a connect failure,
// a time-out, or a failure before the response head (a stop request never).
bool is_h3_fallback_error(const AppError& error);

// One send of a request on `client`. `via_http3` tells whether this is the
// lane's HTTP/3 client. Building the request belongs inside it, so the
// fallback's resend gets a fresh body (a file reopened, a reporter reset).
template <typename T>
using LaneSend = std::function<Result<T>(const http::HttpClient& client, bool via_http3)>;

namespace detail {
Status send_on_lane(const DriveClient& drive, std::uint64_t lane, bool http3_switch,
                    const std::function<Status(const http::HttpClient&, bool)>& send);
}  // namespace detail

// One send with the fallback above; the outcome of the HTTP/2 resend, when
// there is one, is the outcome of the call (never a second fallback).
template <typename T>
Result<T> send_with_h3_fallback(const DriveClient& drive, std::uint64_t lane, bool http3_switch,
                                const LaneSend<T>& send) {
  std::optional<T> value;
  TV_CHECK(detail::send_on_lane(drive, lane, http3_switch,
                                [&](const http::HttpClient& client, bool via_http3) -> Status {
                                  value.reset();
                                  value.emplace(TV_TRY(send(client, via_http3)));
                                  return {};
                                }));
  return std::move(*value);
}

// The common case: a request from `build` collected with its body (at most
// `max_body` bytes). `build` may fail (a body file that cannot be opened).
using RequestBuild = std::function<Result<http::Request>(bool via_http3)>;
Result<http::Response> fetch_with_h3_fallback(const DriveClient& drive, std::uint64_t lane,
                                              bool http3_switch, const RequestBuild& build,
                                              std::size_t max_body = http::kDefaultMaxBody);

}  // namespace tessavon
