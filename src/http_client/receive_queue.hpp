// What a download connection may hold unread in the kernel. Left to itself,
// Linux grows a TCP receive buffer up to net.ipv4.tcp_rmem's maximum (32 MiB
// on these machines) whenever the reader falls behind for a moment: a stream
// that waits on its disk or on the file's check lets the server fill it. The
// server has sent those bytes, so a process killed then has them fetched a
// second time after its restart: on loopback tens of MiB per crash of a
// queue. A link only needs its bandwidth-delay product in flight, so on a
// short round trip the buffer is set to a few times the transfer's rate
// times the round trip, never below a floor. A long round trip keeps the
// kernel's own tuning: a fixed buffer turns that tuning off for good, and a
// rate measured while the connection is still young would starve it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessavon::http {

// The buffer a bounded connection gets at least (what is asked of the
// kernel, which doubles it for its bookkeeping): at a round trip of
// kShortRoundTrip it still carries 256 MiB/s, on loopback several GiB/s.
inline constexpr std::uint32_t kMinReceiveBuffer = 256 * 1024;
// The longest round trip on which a buffer is set.
inline constexpr std::chrono::microseconds kShortRoundTrip{1000};
// The buffer is a few round trips' worth of the measured rate, so the rate
// can grow before the next look raises it.
inline constexpr unsigned kRoundTripsBuffered = 4;
// How often a bounded transfer looks at its rate again.
inline constexpr std::chrono::milliseconds kReceiveBufferReview{100};

// The receive buffer for a transfer moving `bytes_per_second` over a round
// trip of `round_trip`, within what the system allows (`system_max`,
// net.core.rmem_max); nothing when the kernel's tuning is to stay.
std::optional<std::uint32_t> bounded_receive_buffer(std::chrono::microseconds round_trip,
                                                    double bytes_per_second,
                                                    std::uint32_t system_max);

// Sets the bound on the TCP connection `fd` for a transfer moving
// `bytes_per_second`, from the round trip the kernel measured; returns the
// buffer asked for, or nothing when the socket is left alone (not TCP, a
// long round trip, or a failed call: the connection then works as before).
std::optional<std::uint32_t> bound_receive_queue(int fd, double bytes_per_second);

}  // namespace tessavon::http
