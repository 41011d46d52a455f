// The streamed request bodies of uploads. Both hand libcurl blocks of at most
// 256 KiB; every block first waits on the shared speed limiter, then goes
// out. The progress callback hears of the bytes the server has taken, not of
// those handed to the socket (which takes megabytes while the server reads
// nothing). A stop request aborts the body ("cancelled"), which fails the
// send.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

#include "base/error.hpp"
#include "engine/progress.hpp"
#include "engine/throttle.hpp"
#include "engine/upload/source_file.hpp"
#include "engine/upload/upload_rules.hpp"
#include "http_client/request.hpp"

namespace tessavon::upload {

// Attaches `length` bytes of the job's source file from `offset` as the
// request's body, read through the descriptor the job opened. Every block
// read is also given to `digest` (when there is one), which keeps the MD5 of
// the bytes sent in file order.
void attach_file_body(http::Request& request, std::shared_ptr<const SourceFile> file,
                      std::uint64_t offset, std::uint64_t length,
                      std::shared_ptr<Throttle> throttle, std::stop_token stop,
                      ProgressReporter reporter, SentDigest* digest);

// A multipart body smaller than this reports no progress of its own while it
// goes: its bytes count once Drive has answered.
inline constexpr std::uint64_t kTakenWatchFloor = 1024 * 1024;

// Attaches the three pieces of a multipart body; only the file piece's bytes
// are reported (from kTakenWatchFloor on). The pieces are shared, never copied, so every attempt
// streams the same buffers from their first byte.
void attach_multipart_body(http::Request& request, const MultipartPieces& pieces,
                           std::shared_ptr<Throttle> throttle, std::stop_token stop,
                           ProgressReporter reporter);

}  // namespace tessavon::upload
