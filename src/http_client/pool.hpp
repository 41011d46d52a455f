// The pool of every HTTP client of the application: twelve HTTP/2 transfer
// clients, twelve HTTP/3 transfer clients and one metadata client, with the
// lane counter and the HTTP/3-usable flag that all copies share.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "http_client/client.hpp"
#include "http_client/http_error.hpp"

namespace tessavon::http {

inline constexpr std::size_t kTransferLanes = 12;

struct HttpClients {
  std::vector<std::shared_ptr<HttpClient>> http2;  // kTransferLanes entries
  // kTransferLanes entries; an entry whose HTTP/3 client could not be built
  // is the very same client as http2 at that index.
  std::vector<std::shared_ptr<HttpClient>> http3;
  std::shared_ptr<HttpClient> metadata;
  // Shared by every copy: one counter and one flag per process.
  std::shared_ptr<std::atomic<std::uint64_t>> next_lane;
  std::shared_ptr<std::atomic<bool>> http3_usable;
};

// The first HTTP/2 client: token endpoint, account information, previews.
const std::shared_ptr<HttpClient>& primary_client(const HttpClients& clients);

// The User-Agent texts of the three kinds of clients.
std::string http2_user_agent();
std::string http3_user_agent();
std::string metadata_user_agent();

// The settings of each kind of client, before the trusted roots are added.
ClientConfig http2_client_config();
ClientConfig http3_client_config();
ClientConfig metadata_client_config();

using ClientFactory = std::function<HttpResult<std::shared_ptr<HttpClient>>(const ClientConfig&)>;

struct PoolOptions {
  // Where the trusted-roots file goes when there are extra roots (the data
  // folder, 0700).
  std::filesystem::path data_dir;
  // The system's trusted roots, copied into that file ahead of the extra ones.
  std::filesystem::path system_bundle = "/etc/ssl/certs/ca-certificates.crt";
  std::shared_ptr<Clock> clock;  // null: the system clock
  // Builds one client; tests replace it to make chosen builds fail.
  ClientFactory make_client = [](const ClientConfig& c) { return HttpClient::create(c); };
};

// Checks the extra roots, writes the trusted-roots file when there are any,
// and builds every client. An HTTP/3 client that cannot be built is replaced
// silently by the HTTP/2 client of the same index; any other failure is
// returned as the client's error.
HttpResult<HttpClients> build_http_clients(const std::vector<std::string>& extra_roots,
                                           const PoolOptions& options);

}  // namespace tessavon::http
