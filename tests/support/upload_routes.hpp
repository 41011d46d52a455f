// Drive's upload protocols on the test server, over its DriveState:
//   POST /upload/drive/v3/files?uploadType=multipart   a multipart/related body
//        (JSON metadata part, then the media part), checked byte for byte
//   POST /upload/drive/v3/files?uploadType=resumable   opens a session: 200 with
//        a Location of {scheme}://{Host}/upload/drive/v3/files?uploadType=
//        resumable&upload_id=ID (the scheme from X-Forwarded-Proto, so behind
//        Caddy it is https)
//   PUT  ...&upload_id=ID with Content-Range "bytes A-B/N": appends the bytes
//        from A (bytes below what is stored are counted as sent again and
//        dropped); 308 with Range "bytes=0-(stored-1)" (none while nothing is
//        stored) until all N bytes are there, then 200 with the file record,
//        whose size and md5Checksum come from the stored bytes
//   PUT  with "bytes */N": the status query; 200 with the record once complete
//   An unknown or expired session answers 404 (or 410).
//   PATCH /upload/drive/v3/files/{id}?uploadType=multipart|resumable: the same
//        protocols for a new revision of that file (same id, parents and
//        permissions; metadata without parents).
// A create's metadata may carry an "id" from generateIds (refused with 409
// when in use) and a "modifiedTime"; an update's may carry "modifiedTime".
// Sessions count the bytes they receive, so tests can prove what was sent
// again; knobs script short or missing Range answers, drops and stalls in
// the middle of a chunk, and a final 308 in place of the 200.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_server.hpp"

namespace tessavon::testing {

struct UploadSessionInfo {
  std::string id;
  std::string name;
  std::string parent;                       // as the metadata named it
  std::optional<std::string> requested_id;  // the "id" of a create's metadata
  std::optional<std::string> target_id;     // the file a PATCH session gives a new revision
  bool renames = false;                     // the metadata named a name
  std::string mime_type;
  std::optional<std::uint64_t> declared_size;  // X-Upload-Content-Length
  std::uint64_t stored = 0;                    // bytes kept, from offset 0
  std::uint64_t bytes_received = 0;            // every body byte of every chunk PUT
  std::uint64_t resent_bytes = 0;              // received below what was already stored
  std::vector<std::string> content_ranges;     // of the chunk PUTs, in order
  int status_queries = 0;
  bool completed = false;
  std::string file_id;
  // The bearer token the session was opened with: its chunks carry none.
  std::string bearer;
};

// One chunk PUT as the server saw it, handed to the chunk hook.
struct ChunkSeen {
  std::string session_id;
  std::uint64_t start = 0;
  std::uint64_t length = 0;   // bytes received in this request
  std::string content_range;  // as sent
};

class UploadRoutes {
 public:
  explicit UploadRoutes(TestServer& server);

  // Every session answers `status` (404 or 410) from now on.
  void expire_sessions(int status = 404);
  // The next chunk PUT keeps the first `bytes` it receives rounded down to
  // 256 KiB, then the connection is cut before any answer.
  void drop_next_chunk_after(std::uint64_t bytes);
  // The next chunk PUT keeps the first `bytes` rounded down to 256 KiB, then
  // stops reading and waits until release() (or the server stops); whatever
  // the client does meanwhile, nothing more is kept.
  void stall_next_chunk_after(std::uint64_t bytes);
  // As stall_next_chunk_after, for every chunk PUT from now on until
  // release(): an upload cannot finish, however fast the machine, while a
  // test looks at it mid-way.
  void hold_chunks_after(std::uint64_t bytes);
  bool stalled() const;
  std::size_t stalled_count() const;
  // The bytes the server's kernel acknowledged on the connections of the
  // chunk PUTs held now, their heads included: the most a client can know
  // the server took.
  std::uint64_t held_bytes_acknowledged() const;
  // Lets every stalled chunk PUT go (it answers 500 to whatever is left of
  // its connection) and ends the hold.
  void release();
  // The next chunk PUT forgets its last `bytes` (never more than it brought)
  // and its 308 says so: a Range shorter than what was sent, or none when
  // nothing remains stored.
  void short_ack_next(std::uint64_t bytes);
  // Chunk PUTs keep nothing from now on (a stuck session).
  void refuse_chunks(bool refuse);
  // The PUT that completes a file is answered 308 with the whole Range; the
  // file exists, and a status query answers its record.
  void final_as_308(bool on);
  // Completing answers use 201 instead of 200.
  void answer_created(bool on);
  // The session start answers this Location instead of its own.
  void override_location(std::optional<std::string> location);
  // Called after each chunk PUT's body has been read, before it is answered.
  void on_chunk(std::function<void(const ChunkSeen&)> hook);

  std::vector<UploadSessionInfo> sessions() const;
  // Answers the bearer token a session was opened with ("" for an unknown
  // one); it stays usable after this object is gone.
  std::function<std::string(const std::string& session_id)> session_bearers() const;
  std::size_t session_count() const;
  std::size_t multipart_count() const;
  // PATCH requests (new revisions, multipart or resumable) received.
  std::size_t revision_requests() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessavon::testing
