// The byte routes of the in-memory Drive, over the test server's DriveState:
//   GET /drive/v3/files/{id}?alt=media        files.get with content: 200 with the whole
//                                             file, or 206 with Content-Range for a
//                                             "bytes=a-b" / "bytes=a-" Range; 416 with
//                                             "bytes */size" when a is past the end
//   GET /drive/v3/files/{id}/export?mimeType= files.export of a Google-apps file: the
//                                             stored content as the requested type;
//                                             403 exportSizeLimitExceeded above 10 MiB
//   GET /export-links/{id}?mimeType=          a file's export link (its exportLinks
//                                             entry): the same, without the limit
// Other requests to /drive/v3/files/{id} go on to the metadata route.
//
// Every media answer is counted per file (the range asked for, the status,
// the bytes handed to the connection), so a test can prove that bytes already
// on disk are not fetched again. Per file, a test can also make the server
// misbehave: flip a byte, ignore ranges, answer a wrong range, or end bodies
// early. Faults mid-body (a drop, a stall) come from TestServer::script on the
// file's path.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessavon::testing {

class TestServer;

// Drive's limit on the size of an exported document.
inline constexpr std::uint64_t kExportSizeLimit = 10 * 1024 * 1024;

// One media request as the server answered it.
struct MediaAnswer {
  std::optional<std::uint64_t> first;  // the Range asked for; none without a Range
  std::optional<std::uint64_t> last;   // none for "bytes=a-"
  int status = 0;
  std::uint64_t length = 0;  // the body the answer announced
};

class MediaRoutes {
 public:
  enum class Mode {
    Honest,
    IgnoreRange,  // 200 with the whole file, whatever the Range
    WrongStart,   // 206 whose Content-Range starts one byte after the asked start
    WrongTotal,   // 206 whose Content-Range names a total one byte larger
    ShortBodies,  // 206 with at most `short_length` bytes of the asked range
    EmptyBodies,  // 200 with an empty body
  };

  // Installs the routes on `server` (ahead of the metadata route of the same path).
  explicit MediaRoutes(TestServer& server);

  void set_mode(const std::string& file_id, Mode mode, std::uint64_t short_length = 0);
  // The next `times` media answers for the file (every one when none is
  // given) send at most `after_bytes` of their body and then drop the
  // connection, as a broken network would. Ranged or not, any number of
  // times; `times` 0 ends the cutting.
  void cut_bodies(const std::string& file_id, std::uint64_t after_bytes,
                  std::optional<std::size_t> times = std::nullopt);
  // Answers still to be cut (none: every answer is).
  std::optional<std::size_t> cuts_left(const std::string& file_id) const;
  // Every later media answer for the file sends at most `bytes` of its body
  // and then holds the connection open without sending more, until the
  // client gives up or the server stops: a server that drips a little per
  // request and then stalls.
  void drip(const std::string& file_id, std::uint64_t bytes);
  // Media bodies of the file are sent in pieces of `piece` bytes with
  // `pause` between them (real time, on the server's thread).
  void pace_media(const std::string& file_id, std::size_t piece, std::chrono::milliseconds pause);
  // Exports of the file are sent in pieces of `piece` bytes with `pause`
  // between them (real time, on the server's thread).
  void pace_export(const std::string& file_id, std::size_t piece, std::chrono::milliseconds pause);
  // Exports of the file never end: 200 with a chunked body of test bytes
  // until the client goes away. Bytes sent are counted in bytes_served.
  void endless_export(const std::string& file_id);
  // Every later answer for the file carries the byte at `offset` inverted.
  void corrupt(const std::string& file_id, std::uint64_t offset);
  void heal(const std::string& file_id);

  // Bytes of the file handed to connections so far (bodies cut by a fault
  // count what was handed over before the cut).
  std::uint64_t bytes_served(const std::string& file_id) const;
  std::vector<MediaAnswer> answers(const std::string& file_id) const;
  // Exports answered with 200.
  std::size_t exports(const std::string& file_id) const;
  // Answers of the file's export links.
  std::size_t link_exports(const std::string& file_id) const;
  void reset_counters();

  struct State;  // shared with the route handlers

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessavon::testing
