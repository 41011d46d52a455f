// The daemon's options for its HTTP listener, taken out of its command line
// before the common options are read:
//   --listen ADDRESS:PORT   turns the listener on (off without it)
//   --allow-host NAME       a name the Host header may give (repeatable)
//   --upload-root DIR       a folder callers may name paths in (repeatable)
//   --tls-cert PEM --tls-key PEM   HTTPS with this certificate and key
//   --head-deadline SECONDS   how long a request's head may take (default 20)
//   --connections-per-source N   open connections one source may hold (16)
//   --trusted-proxy ADDR|CIDR   a reverse proxy whose X-Forwarded-For is
//                               believed (repeatable)
//   --base-path /PATH       serve everything under this path
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "lib/web/web_listener.hpp"

namespace tessavon {

struct SplitDaemonArgs {
  std::vector<std::string> rest;  // argv without the listener's options
  std::optional<WebListenerOptions> web;
};

// The listener's options out of `args` (argv[0] included); the PEM files
// are read here. An option without its value, --allow-host, --upload-root or
// a TLS file without --listen, or a file that cannot be read, is an error.
Result<SplitDaemonArgs> split_web_options(const std::vector<std::string>& args);

}  // namespace tessavon
