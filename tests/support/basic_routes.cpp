// Routes that do not belong to Drive: for the HTTP layer's own tests and for
// benchmarks.
//   * /echo          answers the request body, with X-Echo-Method
//   GET /bytes/N     N test bytes (test_content.hpp); Range gives 206
//   POST|PUT /upload-sink
//                    reads the body as it streams and answers
//                    {"size": N, "md5": "hex"}
#include <cstdint>
#include <memory>
#include <vector>

#include <nettle/md5.h>
#include <nlohmann/json.hpp>

#include "support/test_content.hpp"
#include "support/test_server.hpp"

namespace tessavon::testing {

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

void upload_sink(Call& call, httplib::Response& res) {
  md5_ctx ctx;
  md5_init(&ctx);
  std::uint64_t size = 0;
  const bool ok = call.read_body([&](std::string_view bytes) {
    md5_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    size += bytes.size();
    return true;
  });
  if (!ok) {
    res.status = 400;
    return;
  }
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  res.status = 200;
  res.set_content(nlohmann::json{{"size", size}, {"md5", hex(digest, MD5_DIGEST_SIZE)}}.dump(),
                  "application/json");
}

}  // namespace

void install_basic_routes(TestServer& server) {
  server.route("*", "/echo", [](Call& call, httplib::Response& res) {
    res.status = 200;
    res.set_header("X-Echo-Method", call.request.method);
    const std::string type = call.request.has_header("Content-Type")
                                 ? call.request.get_header_value("Content-Type")
                                 : "application/octet-stream";
    res.set_content(call.body, type);
  });

  server.route("GET", R"(/bytes/(\d+))", [](Call& call, httplib::Response& res) {
    const std::uint64_t size = std::stoull(call.captures.at(0));
    // Status left unset: a Range request gets 206 and Content-Range.
    if (size == 0) {
      res.set_content("", "application/octet-stream");
      return;
    }
    res.set_content_provider(
        static_cast<size_t>(size), "application/octet-stream",
        [](size_t offset, size_t length, httplib::DataSink& sink) {
          std::vector<char> block(std::min<size_t>(length, 256 * 1024));
          fill_test_content(offset, std::span<char>(block.data(), block.size()));
          return sink.write(block.data(), block.size());
        });
  });

  server.streaming_route("POST", "/upload-sink", upload_sink);
  server.streaming_route("PUT", "/upload-sink", upload_sink);
}

}  // namespace tessavon::testing
