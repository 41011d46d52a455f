// Caddy in front of a local test server: TLS with Caddy's own local CA, and
// HTTP/1.1, HTTP/2 and HTTP/3 on one port of 127.0.0.1 ("localhost" in the
// certificate). Each fixture runs its own Caddy with its own storage in a
// temporary folder and stops it (the whole process group) on destruction.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace tessavon::testing {

class CaddyFront {
 public:
  // Whether a caddy executable is on PATH (tests skip without it).
  static bool available();

  // Starts Caddy proxying to http://127.0.0.1:`upstream_port` and waits
  // until it answers over TLS; throws std::runtime_error when it cannot.
  // Without `http3` Caddy serves HTTP/1.1 and HTTP/2 only and leaves the UDP
  // port closed, so an HTTP/3 client cannot connect.
  explicit CaddyFront(int upstream_port, bool http3 = true);
  ~CaddyFront();
  CaddyFront(const CaddyFront&) = delete;
  CaddyFront& operator=(const CaddyFront&) = delete;

  int port() const { return port_; }
  // "https://localhost:PORT"
  std::string base_url() const;
  // Caddy's local root CA (PEM), for SSL_CERT_FILE.
  std::filesystem::path root_ca() const;

 private:
  bool start(int upstream_port);
  void stop();

  TempDir dir_;
  int port_ = 0;
  bool http3_ = true;
  pid_t pid_ = -1;
};

}  // namespace tessavon::testing
