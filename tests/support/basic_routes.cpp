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

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "support/test_content.hpp"
#include "support/test_server.hpp"

namespace tessavon::testing {

namespace {

void upload_sink(Call& call, httplib::Response& res) {
  Md5 md5;
  std::uint64_t size = 0;
  const bool ok = call.read_body([&](std::string_view bytes) {
    md5.update(bytes);
    size += bytes.size();
    return true;
  });
  if (!ok) {
    res.status = 400;
    return;
  }
  res.status = 200;
  res.set_content(nlohmann::json{{"size", size}, {"md5", md5.finish_hex()}}.dump(),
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
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::vector<char> block(std::min<size_t>(length, 256 * 1024));
                               fill_test_content(offset,
                                                 std::span<char>(block.data(), block.size()));
                               return sink.write(block.data(), block.size());
                             });
  });

  server.streaming_route("POST", "/upload-sink", upload_sink);
  server.streaming_route("PUT", "/upload-sink", upload_sink);
}

}  // namespace tessavon::testing
