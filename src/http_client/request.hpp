// A description of one HTTP request: method, URL, query pairs, headers, body
// and per-request options. Building never fails; the client checks the whole
// description before anything is sent and reports a Builder error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "http_client/headers.hpp"

namespace tessavon::http {

// Fills `buffer` with the next bytes of a streamed request body and returns
// how many it wrote (0 only at the end), or nothing to abort the request.
using BodySource = std::function<std::optional<std::size_t>(std::span<char> buffer)>;
// Moves a streamed body back to `offset` (libcurl rewinds when it must send
// the body again on a new connection); false when that is impossible.
using BodySeek = std::function<bool(std::uint64_t offset)>;
// Told how many request-body bytes the peer has acknowledged so far (bytes
// written to the TCP socket minus its unacknowledged queue, see
// send_queue.hpp): at libcurl's progress calls, at least once a second, and
// never where the kernel cannot tell (HTTP/3). Within one request the value
// never goes down.
using BodyTaken = std::function<void(std::uint64_t bytes)>;

class Request {
 public:
  Request(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

  static Request get(std::string url) { return Request("GET", std::move(url)); }
  static Request post(std::string url) { return Request("POST", std::move(url)); }
  static Request put(std::string url) { return Request("PUT", std::move(url)); }

  Request& header(std::string name, std::string value) {
    headers_.add(std::move(name), std::move(value));
    return *this;
  }
  // Appended to the URL's query in call order, form-urlencoded.
  Request& query(std::string key, std::string value) {
    query_.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  Request& body(std::string bytes) {
    body_kind_ = BodyKind::Memory;
    memory_body_ = std::move(bytes);
    body_length_ = memory_body_.size();
    return *this;
  }
  // A body of exactly `length` bytes pulled from `source` as libcurl sends it.
  Request& body(BodySource source, std::uint64_t length, BodySeek seek = {}) {
    body_kind_ = BodyKind::Stream;
    source_ = std::move(source);
    seek_ = std::move(seek);
    body_length_ = length;
    memory_body_.clear();
    return *this;
  }
  Request& on_body_taken(BodyTaken taken) {
    taken_ = std::move(taken);
    return *this;
  }
  // Overrides the client's overall time-out; zero means none.
  Request& timeout(std::chrono::milliseconds overall) {
    timeout_ = overall;
    return *this;
  }
  // Overrides the client's connect time-out.
  Request& connect_timeout(std::chrono::milliseconds connect) {
    connect_timeout_ = connect;
    return *this;
  }
  // A stall limit: the transfer ends with a Timeout error once no byte has
  // moved either way for `window` on the client's clock (a server that
  // stops sending after the head, or stops taking a body). It is seen at
  // libcurl's next progress call, within about a second.
  Request& stall_limit(std::chrono::milliseconds window) {
    stall_window_ = window;
    return *this;
  }
  // The request ends within about a second of a stop request.
  Request& stop_token(std::stop_token stop) {
    stop_ = std::move(stop);
    return *this;
  }
  // Overrides the client's choice of asking for compressed responses.
  Request& decode_content(bool on) {
    decode_content_ = on;
    return *this;
  }
  // A body whose unread bytes are costly to lose (a download a crash would
  // fetch again): its connection holds about what the link needs in flight,
  // not what the kernel's tuning grows to (see receive_queue.hpp).
  Request& bound_receive_queue(bool on) {
    bound_receive_queue_ = on;
    return *this;
  }

  enum class BodyKind { None, Memory, Stream };
  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const Headers& headers() const { return headers_; }
  const std::vector<std::pair<std::string, std::string>>& query_pairs() const { return query_; }
  BodyKind body_kind() const { return body_kind_; }
  const std::string& memory_body() const { return memory_body_; }
  const BodySource& body_source() const { return source_; }
  const BodySeek& body_seek() const { return seek_; }
  const BodyTaken& body_taken() const { return taken_; }
  std::uint64_t body_length() const { return body_length_; }
  std::optional<std::chrono::milliseconds> timeout() const { return timeout_; }
  std::optional<std::chrono::milliseconds> connect_timeout() const { return connect_timeout_; }
  const std::stop_token& stop() const { return stop_; }
  std::optional<bool> decode_content() const { return decode_content_; }
  std::optional<std::chrono::milliseconds> stall_window() const { return stall_window_; }
  bool bounds_receive_queue() const { return bound_receive_queue_; }

 private:
  std::string method_;
  std::string url_;
  Headers headers_;
  std::vector<std::pair<std::string, std::string>> query_;
  BodyKind body_kind_ = BodyKind::None;
  std::string memory_body_;
  BodySource source_;
  BodySeek seek_;
  BodyTaken taken_;
  std::uint64_t body_length_ = 0;
  std::optional<std::chrono::milliseconds> timeout_;
  std::optional<std::chrono::milliseconds> connect_timeout_;
  std::stop_token stop_;
  std::optional<bool> decode_content_;
  std::optional<std::chrono::milliseconds> stall_window_;
  bool bound_receive_queue_ = false;
};

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// blank becomes "+", every other byte "%XX".
std::string form_urlencode(std::string_view text);

// The reverse: "+" is a blank and "%XX" its byte; a "%" without two hex
// digits stays as it is. The result is bytes, not necessarily UTF-8.
std::string form_urldecode(std::string_view text);

}  // namespace tessavon::http
