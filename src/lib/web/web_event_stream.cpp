#include "lib/web/web_event_stream.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "lib/socket/rpc_wire.hpp"
#include "lib/web/web_guard.hpp"

namespace tessavon {

namespace {

// One browser's event stream: the ring from `next` on, as SSE records, for
// as long as the credential it was opened with holds.
struct EventStream {
  std::shared_ptr<EventHub> hub;
  const std::atomic<bool>* stopping = nullptr;
  std::function<bool()> still_signed_in;
  std::chrono::milliseconds keep_alive{};
  // A read-only token's stream: events that need Control (the sign-in
  // address) are skipped, their numbers passed over.
  bool read_only = false;
  std::uint64_t next = 0;
  std::string pending;
  std::size_t offset = 0;
  bool keep_alive_due = false;

  void add_event(std::uint64_t seq, std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    pending += fmt::format("id: {}\ndata: {}\n\n", seq, line);
  }
  void add_resync(std::uint64_t since, const EventHub::Slice& held) {
    add_event(held.next - 1,
              rpc_event_line(held.next - 1, kResyncEvent,
                             fmt::format(R"({{"since":{},"oldestSeq":{}}})", since, held.oldest)));
  }

  // Takes the events after `next` into `pending` (a read-only stream only
  // those declared read); false when there were none.
  bool take_batch() {
    auto slice = hub->from(next, 64);
    if (!slice.complete) {
      // The ring moved past what this browser had not taken: it reads
      // the state again, as a socket client that comes back late does.
      add_resync(next - 1, slice);
      next = slice.next;
      return true;
    }
    for (std::size_t i = 0; i < slice.lines.size(); ++i, ++next)
      if (!read_only || slice.scopes[i] == Scope::Read) add_event(next, *slice.lines[i]);
    return !slice.lines.empty();
  }

  ssize_t read(char* buf, std::size_t max) {
    while (offset >= pending.size()) {
      pending.clear();
      offset = 0;
      if (stopping->load()) return MHD_CONTENT_READER_END_OF_STREAM;
      if (keep_alive_due) {
        keep_alive_due = false;
        pending = ": keep-alive\n\n";
      } else if (!take_batch()) {
        keep_alive_due = !hub->wait_for_event(next, keep_alive, *stopping);
        continue;
      }
      // Asked for every batch of events and every keep-alive, once it is
      // taken and before any of it goes out: a stream authenticated once
      // would go on past a revoked token or a session signed out or run
      // out, and an event emitted after that is in no batch taken before.
      if (!still_signed_in()) return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const std::size_t n = std::min(max, pending.size() - offset);
    std::memcpy(buf, pending.data() + offset, n);
    offset += n;
    return static_cast<ssize_t>(n);
  }
};

}  // namespace

MHD_Result queue_event_stream(MHD_Connection* c, EventStreamSetup setup) {
  const char* query = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "since");
  const std::string_view query_since = query ? query : "";
  const std::string_view last_id = header_text(c, "Last-Event-ID");
  std::optional<std::uint64_t> since;
  if (!query_since.empty() || !last_id.empty()) {
    since = events_since(query_since, last_id);
    if (!since) {
      return send_reply(c,
                        error_reply(MHD_HTTP_BAD_REQUEST,
                                    "Dữ liệu đầu vào không hợp lệ: since phải là số nguyên."),
                        setup.tls);
    }
  }
  auto stream = std::make_unique<EventStream>();
  stream->hub = setup.hub;
  stream->stopping = setup.stopping;
  stream->still_signed_in = std::move(setup.still_signed_in);
  stream->keep_alive = setup.keep_alive;
  stream->read_only = setup.read_only;
  // As subscribe does: the events after `since` when all are still held,
  // else one resync notice; without `since`, from now on.
  const bool from_future = since && *since == UINT64_MAX;
  const auto held = setup.hub->from(since && !from_future ? *since + 1 : UINT64_MAX, 0);
  stream->pending = fmt::format("retry: 2000\nid: {}\n\n", held.next - 1);
  stream->next = held.next;
  if (since && (from_future || !held.complete))
    stream->add_resync(*since, held);
  else if (since)
    stream->next = *since + 1;

  MHD_Response* response = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, 16 * 1024,
      [](void* cls, std::uint64_t, char* buf, std::size_t max) -> ssize_t {
        return static_cast<EventStream*>(cls)->read(buf, max);
      },
      stream.get(), [](void* cls) { delete static_cast<EventStream*>(cls); });
  if (!response) return MHD_NO;
  stream.release();  // the response owns it now
  add_common_headers(response, kDataPolicy, "no-store", setup.tls);
  MHD_add_response_header(response, "Content-Type", "text/event-stream; charset=utf-8");
  MHD_add_response_header(response, "X-Accel-Buffering", "no");
  const MHD_Result queued = MHD_queue_response(c, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace tessavon
