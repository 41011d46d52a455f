// The HTTP listener's open connections, for two bounds libmicrohttpd does
// not keep by itself:
// - A deadline for each request's head, counted from when the request began
//   (the connection's start, or the end of its previous request).
//   libmicrohttpd's own time-out restarts at every byte, so a head sent a
//   byte at a time would hold its connection, and a few dozen of them the
//   whole listener, for as long as the sender likes.
// - A bound on the connections of one source as source_key groups sources
//   (an IPv6 address by its /64), where libmicrohttpd counts per address.
// A thread of its own shuts the sockets of heads past their deadline;
// libmicrohttpd's connection thread then sees the end and closes it.
//
// A trusted reverse proxy carries many visitors over its connections and
// keeps them open between their requests, so its connections are not
// counted against its own address. Instead each request it passes on takes
// one of its client's shares while it runs (an event stream holds one for as
// long as it streams); a client past its shares is answered 429, and the
// proxy keeps the connection.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "base/clock.hpp"

namespace tessavon {

class ConnectionWatch {
 public:
  struct Limits {
    std::chrono::seconds head_deadline{20};
    unsigned per_source = 16;
  };
  ConnectionWatch(std::shared_ptr<Clock> clock, Limits limits);
  // Stops the watching thread; shuts nothing.
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // A connection (any key unique while it is open) accepted from `source`
  // on socket `fd`. False when that source already holds `per_source`
  // connections: the socket is shut at once. Either way, `closed` follows.
  // A connection from a trusted proxy (`proxy`) is never refused here.
  bool opened(const void* connection, int fd, std::string source, bool proxy = false);
  // A request of a proxy's connection comes from `client`: takes one of its
  // `per_source` shares until the request ends. False when it holds them
  // all already (nothing is taken).
  bool claim(const void* connection, const std::string& client);
  // Its request's head has arrived whole: no deadline until the next one.
  void head_arrived(const void* connection);
  // Its request has ended; the next head's deadline counts from now.
  void request_ended(const void* connection);
  // It is being closed, before its socket is: the socket is not shut after
  // this, so a number the system hands out again is never touched.
  void closed(const void* connection);

  // The connections counted for `source` now, with the requests a proxy
  // passes on for it.
  unsigned count(const std::string& source);

 private:
  struct Open {
    int fd = -1;
    std::string source;
    bool counted = false;      // within its source's bound
    bool head_pending = true;  // a request's head is on its way
    bool shut = false;
    bool proxy = false;
    std::string client;    // whose share a proxy's request holds; empty: none
    Clock::Instant since;  // when the pending head's request began
  };
  void release_claim(Open& entry);
  void watch(std::stop_token stop);
  void shut_overdue();

  std::shared_ptr<Clock> clock_;
  const Limits limits_;
  std::mutex mutex_;
  std::map<const void*, Open> open_;
  std::map<std::string, unsigned> per_source_;
  std::jthread watchdog_;  // last: it stops before the rest goes
};

}  // namespace tessavon
