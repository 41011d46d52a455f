// The receive buffer of libcurl's QUIC socket. libcurl leaves it at the
// system default (208 KiB on Linux: about ninety full datagrams), and a QUIC
// datagram that does not fit is dropped by the kernel. QUIC reads every drop
// as congestion: one costs the server's congestion window a third to a half,
// which grows back by one datagram per round trip, so a few drops on a link
// 40-150 ms away hold a connection far below its window for seconds. A
// stream thread that stops reading for a few milliseconds (writing its block,
// descheduled) is enough to overflow 208 KiB at tens of MiB/s.
#pragma once

namespace tessavon::http {

// Enough for a whole stream flow-control window of libcurl's QUIC streams
// (1.25 MiB, plus the kernel's per-datagram overhead), so a stream that
// pauses reading loses nothing the server was allowed to send. The kernel
// caps it at net.core.rmem_max.
inline constexpr int kDatagramReceiveBuffer = 2 * 1024 * 1024;

// Asks for a kDatagramReceiveBuffer receive buffer on a datagram socket;
// leaves any other socket alone, since a fixed buffer on a TCP socket turns
// off the kernel's own tuning of it. Failures are ignored: the socket keeps
// working with the default.
void widen_datagram_receive_buffer(int fd);

}  // namespace tessavon::http
