// The server side of a benchmark run: the in-memory Drive test server on
// plain HTTP (127.0.0.1, port 0) with its OAuth guard, media routes and
// upload routes, optionally with Caddy in front (TLS, HTTP/1.1, HTTP/2,
// HTTP/3). A run that stores gigabytes on the server gets a fresh one, so
// memory is given back between runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resumable_sink.hpp"
#include "support/caddy.hpp"
#include "support/media_routes.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/test_server.hpp"

#if __has_include("support/upload_routes.hpp")
#include "support/upload_routes.hpp"
#define TESSAVON_BENCH_HAS_UPLOAD_ROUTES 1
#else
#define TESSAVON_BENCH_HAS_UPLOAD_ROUTES 0
#endif

namespace tessavon::bench {

// The access token the server accepts; a benchmark token, not a secret.
inline constexpr const char* kBenchToken = "bench-access-token";

class BenchServer {
 public:
  // With `resumable_sink`, resumable uploads go to a ResumableSink, which
  // hashes the bytes as they stream and keeps none of them.
  explicit BenchServer(bool with_caddy = false, bool resumable_sink = false);
  ~BenchServer();

  // Where clients connect: the plain server, or Caddy when there is one.
  std::string base_url() const;
  // Caddy's root CA for SSL_CERT_FILE / --cacert; empty without Caddy.
  std::string root_ca() const;

  std::string add_folder(const std::string& name);
  // A file of `size` test bytes starting at test-content offset `seed`.
  std::string add_file(const std::string& folder, const std::string& name, std::uint64_t size,
                       std::uint64_t seed);
  std::string md5_of(const std::string& id);
  std::string sha256_of(const std::string& id);
  // Bytes of the file's content the media route has handed to connections.
  std::uint64_t media_bytes_served(const std::string& id) const;
  // Files directly in `folder` and their total size.
  std::pair<std::size_t, std::uint64_t> folder_contents(const std::string& folder);
  // The names and MD5s of the files directly in `folder`.
  std::vector<std::pair<std::string, std::string>> folder_md5s(const std::string& folder);
  // The media answers the file got so far (the ranges asked for).
  std::vector<testing::MediaAnswer> media_answers(const std::string& id) const;
  // Media bodies of the file go out in pieces of `piece` bytes with `pause`
  // between them: a link slower than loopback.
  void pace_media(const std::string& id, std::size_t piece, std::chrono::milliseconds pause);
  // Body bytes the resumable upload sessions received, resent ones
  // included, by the name their metadata gave.
  std::map<std::string, std::uint64_t> upload_bytes_by_name() const;

  testing::TestServer server;
  // Set with `resumable_sink` only.
  ResumableSink* sink() const { return sink_.get(); }

 private:
  testing::OAuthEndpoint oauth_;
  testing::MediaRoutes media_;
#if TESSAVON_BENCH_HAS_UPLOAD_ROUTES
  testing::UploadRoutes uploads_;
#endif
  std::unique_ptr<ResumableSink> sink_;
  std::unique_ptr<testing::CaddyFront> caddy_;
};

}  // namespace tessavon::bench
