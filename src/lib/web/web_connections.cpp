/*
 * Tracks each open HTTP connection in open_, keyed by the caller's pointer, and counts connections
 * per source in per_source_, both under mutex_. opened and closed bracket a connection's life and
 * adjust its source's count. claim takes a proxied client's share, and request_ended or closed
 * give it back through release_claim. head_arrived switches a connection's head deadline off and
 * request_ended switches it on again. The watchdog thread wakes on each tick and shuts the socket
 * of any connection whose head is overdue, but leaves its entry for closed to remove.
 */
#include "lib/web/web_connections.hpp"

#include <sys/socket.h>

#include <algorithm>

#include "base/logging.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kConnectionsLog = "tessavon_lib::web";

}  // namespace

ConnectionWatch::ConnectionWatch(std::shared_ptr<Clock> clock, Limits limits)
    : clock_(std::move(clock)),
      limits_(limits),
      watchdog_([this](std::stop_token stop) { watch(stop); }) {}

ConnectionWatch::~ConnectionWatch() {
  // request_stop wakes the thread, and the jthread's destructor then joins it before the other
  // members are destroyed.
  watchdog_.request_stop();
}

bool ConnectionWatch::opened(const void* connection, int fd, std::string source, bool proxy) {
  std::lock_guard lock(mutex_);
  // A key seen again without its close (libmicrohttpd failed to start the
  // last one's thread): that one is gone, and its socket with it.
  if (auto old = open_.find(connection); old != open_.end()) {
    // The stale entry gives back its counted slot and any client share, so per_source_ keeps
    // matching the live entries.
    if (old->second.counted && --per_source_[old->second.source] == 0)
      per_source_.erase(old->second.source);
    release_claim(old->second);
    open_.erase(old);
  }
  Open entry{.fd = fd, .source = std::move(source), .proxy = proxy, .since = clock_->now()};
  if (proxy) {
    open_.insert_or_assign(connection, std::move(entry));
    return true;
  }
  unsigned& held = per_source_[entry.source];
  // Example: with per_source 16 and 16 held, counted is false and the socket is shut. The entry is
  // still stored so that closed finds it.
  entry.counted = held < limits_.per_source;
  if (entry.counted) {
    ++held;
  } else {
    // operator[] made a zero entry above. It is removed again so per_source_ holds no zero counts.
    if (held == 0) per_source_.erase(entry.source);
    log_warn(kConnectionsLog, "refused a connection from {}: it holds {} already", entry.source,
             limits_.per_source);
    ::shutdown(fd, SHUT_RDWR);
    entry.shut = true;
  }
  const bool counted = entry.counted;
  open_.insert_or_assign(connection, std::move(entry));
  return counted;
}

bool ConnectionWatch::claim(const void* connection, const std::string& client) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(connection);
  // Unknown connections and direct ones always pass here, since direct ones were bounded in
  // opened.
  if (it == open_.end() || !it->second.proxy) return true;
  // A share still held from an earlier request on this connection is dropped first, so one
  // connection never holds two.
  release_claim(it->second);
  unsigned& held = per_source_[client];
  if (held >= limits_.per_source) {
    log_warn(kConnectionsLog, "refused a request from {} through a proxy: it holds {} already",
             client, limits_.per_source);
    return false;
  }
  ++held;
  it->second.client = client;
  return true;
}

void ConnectionWatch::release_claim(Open& entry) {
  if (entry.client.empty()) return;
  if (--per_source_[entry.client] == 0) per_source_.erase(entry.client);
  entry.client.clear();
}

void ConnectionWatch::head_arrived(const void* connection) {
  std::lock_guard lock(mutex_);
  if (auto it = open_.find(connection); it != open_.end()) it->second.head_pending = false;
}

void ConnectionWatch::request_ended(const void* connection) {
  std::lock_guard lock(mutex_);
  if (auto it = open_.find(connection); it != open_.end()) {
    it->second.head_pending = true;
    // Idle time after a request counts toward the next head's deadline, so a kept-alive connection
    // that sends nothing is shut once head_deadline passes.
    it->second.since = clock_->now();
    release_claim(it->second);
  }
}

void ConnectionWatch::closed(const void* connection) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(connection);
  if (it == open_.end()) return;
  if (it->second.counted && --per_source_[it->second.source] == 0)
    per_source_.erase(it->second.source);
  release_claim(it->second);
  open_.erase(it);
}

unsigned ConnectionWatch::count(const std::string& source) {
  std::lock_guard lock(mutex_);
  auto it = per_source_.find(source);
  return it == per_source_.end() ? 0 : it->second;
}

void ConnectionWatch::watch(std::stop_token stop) {
  // A head is shut at most a quarter of its deadline (or a second) late.
  const auto tick =
      std::min<std::chrono::nanoseconds>(limits_.head_deadline / 4, std::chrono::seconds(1));
  while (clock_->sleep_for(tick, stop)) shut_overdue();
}

void ConnectionWatch::shut_overdue() {
  // now is read before the lock is taken, so waiting for the lock can make a head look younger but
  // never shuts one early.
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  for (auto& [connection, entry] : open_) {
    // A socket already shut is skipped so each one is shut only once, and its entry stays until
    // closed removes it.
    if (entry.shut || !entry.head_pending || now - entry.since < limits_.head_deadline) continue;
    log_warn(kConnectionsLog, "closed a connection from {}: no whole request within {} s",
             entry.source, limits_.head_deadline.count());
    ::shutdown(entry.fd, SHUT_RDWR);
    entry.shut = true;
  }
}

}  // namespace tessavon
