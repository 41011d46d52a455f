/*
 * Builds the benchmark's server from the in-memory test server and the routes attached to it, then
 * answers the driver's questions about Drive state through the server's with_drive callback, so
 * each read or change of DriveState happens inside that call. Order matters in the constructor:
 * the server is built first, then the OAuth, media and upload routes in member order, then an
 * optional ResumableSink, and Caddy starts only once the server's port exists. Caddy is stopped
 * before the other members.
 */
#include "bench_server.hpp"

#include "support/test_content.hpp"

namespace tessavon::bench {

namespace {

testing::TestServer::Options server_options() {
  testing::TestServer::Options o;
  // Request bodies are not kept: gigabytes go through here.
  o.recorded_body_limit = 0;
  return o;
}

}  // namespace

// Members initialise in declaration order, so `server` exists before `oauth_`, `media_` and
// `uploads_` take it to register their routes.
BenchServer::BenchServer(bool with_caddy, bool resumable_sink)
    : server(server_options()),
      oauth_(server),
      media_(server)
#if TESSAVON_BENCH_HAS_UPLOAD_ROUTES
      ,
      uploads_(server)
#endif
{
  oauth_.accept_access_token(kBenchToken);
  oauth_.accept_refresh_token("bench-refresh");
  oauth_.set_client("bench-client", "bench-secret");
  // Routes added later take precedence over the upload routes.
  if (resumable_sink) sink_ = std::make_unique<ResumableSink>(server);
  // Caddy fronts the port the plain server already listens on; base_url and root_ca switch to
  // Caddy whenever it exists.
  if (with_caddy) caddy_ = std::make_unique<testing::CaddyFront>(server.port());
}

BenchServer::~BenchServer() {
  // Stops Caddy explicitly before the rest; as the last declared member it would also be the first
  // destroyed in the implicit order.
  caddy_.reset();
}

std::string BenchServer::base_url() const {
  return caddy_ ? caddy_->base_url() : server.base_url();
}

std::string BenchServer::root_ca() const {
  return caddy_ ? caddy_->root_ca().string() : std::string();
}

std::string BenchServer::add_folder(const std::string& name) {
  return server.with_drive([&](testing::DriveState& d) { return d.add_folder(name); });
}

std::string BenchServer::add_file(const std::string& folder, const std::string& name,
                                  std::uint64_t size, std::uint64_t seed) {
  // The content is made before the with_drive call and moved into the new file; `size` narrows to
  // size_t for test_content.
  std::string content = testing::test_content(seed, static_cast<std::size_t>(size));
  return server.with_drive(
      [&](testing::DriveState& d) { return d.add_file(name, folder, std::move(content)); });
}

std::string BenchServer::sha256_of(const std::string& id) {
  // find's result is dereferenced unchecked, so `id` must name an existing item, as with md5_of.
  return server.with_drive([&](testing::DriveState& d) { return d.find(id)->sha256(); });
}

std::uint64_t BenchServer::media_bytes_served(const std::string& id) const {
  return media_.bytes_served(id);
}

std::string BenchServer::md5_of(const std::string& id) {
  return server.with_drive([&](testing::DriveState& d) { return d.find(id)->md5(); });
}

std::pair<std::size_t, std::uint64_t> BenchServer::folder_contents(const std::string& folder) {
  return server.with_drive([&](testing::DriveState& d) {
    std::pair<std::size_t, std::uint64_t> out{0, 0};
    for (const auto* item : d.children(folder)) {
      // Only direct children count, and folders and trashed files are skipped: two files of 10 and
      // 5 bytes give {2, 15}.
      if (item->is_folder() || item->trashed) continue;
      ++out.first;
      out.second += item->content.size();
    }
    return out;
  });
}

std::vector<std::pair<std::string, std::string>> BenchServer::folder_md5s(
    const std::string& folder) {
  return server.with_drive([&](testing::DriveState& d) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto* item : d.children(folder))
      if (!item->is_folder() && !item->trashed) out.emplace_back(item->name, item->md5());
    return out;
  });
}

std::vector<testing::MediaAnswer> BenchServer::media_answers(const std::string& id) const {
  return media_.answers(id);
}

void BenchServer::pace_media(const std::string& id, std::size_t piece,
                             std::chrono::milliseconds pause) {
  media_.pace_media(id, piece, pause);
}

std::map<std::string, std::uint64_t> BenchServer::upload_bytes_by_name() const {
  std::map<std::string, std::uint64_t> sums;
#if TESSAVON_BENCH_HAS_UPLOAD_ROUTES
  // Sessions with the same name add up, so a resent or repeated upload sums all its received
  // bytes; without upload routes the map stays empty.
  for (const auto& s : uploads_.sessions()) sums[s.name] += s.bytes_received;
#endif
  return sums;
}

}  // namespace tessavon::bench
