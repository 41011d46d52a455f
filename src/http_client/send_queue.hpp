// What of a request body the peer has taken. libcurl counts the bytes it
// handed to the socket, and a socket takes megabytes while the other end
// reads nothing: a progress bar fed from that count reaches the end while
// the server holds the first bytes. On a TCP socket the kernel tells how
// many written bytes the peer has not acknowledged yet (SIOCOUTQ), so the
// bytes written minus that queue are bytes the peer's kernel has. A QUIC
// (UDP) socket tells nothing of the kind: there the answer is "unknown".
#pragma once

#include <cstdint>
#include <optional>

namespace tessavon::http {

// The bytes written to the TCP socket `fd` that its peer has not
// acknowledged, or nothing when `fd` is not a TCP socket or the kernel
// does not say.
std::optional<std::uint64_t> unacknowledged_bytes(int fd);

// Of `written` body bytes, those the peer holds when `unacknowledged` bytes
// wait in the socket's queue. The queue may hold other bytes too (the
// request's head, TLS records, another stream's frames), so this never
// counts too many, only at times too few.
std::uint64_t acknowledged_body_bytes(std::uint64_t written, std::uint64_t unacknowledged);

}  // namespace tessavon::http
