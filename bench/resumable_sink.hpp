// Drive's resumable upload protocol for the benchmark, without keeping the
// bytes: a session hashes (MD5) and counts what it receives as it streams, so
// the server side of a chunked upload costs what one PUT to /upload-sink
// costs, and both can be compared with the client's time.
//   POST /upload/drive/v3/files?uploadType=resumable   200 with a Location of
//        .../files?uploadType=resumable&upload_id=sinkN
//   PUT  ...&upload_id=sinkN with Content-Range "bytes A-B/N": bytes below
//        what the session holds are dropped, the rest hashed in order; 308
//        with Range "bytes=0-(held-1)" until all N bytes are in, then 200
//        with a file record (id, name, mimeType, size, md5Checksum)
//   PUT  with "bytes */N": the status query, answered the same way
// Multipart uploads and everything else stay with the test server's routes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/test_server.hpp"

namespace tessavon::bench {

class ResumableSink {
 public:
  explicit ResumableSink(testing::TestServer& server);

  struct Upload {
    std::string name;
    std::uint64_t size = 0;
    std::string md5;
  };
  // The uploads that received all their bytes, in the order they did.
  std::vector<Upload> finished() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessavon::bench
