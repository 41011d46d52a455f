/*
 * Splits the daemon's argument list: each listener option is taken out with the argument after it
 * as its value and checked, while every other argument, argv[0] included, passes through to `rest`
 * in its order. Repeatable options accumulate. The others keep their last value. Only when
 * --listen appears is `web` filled and are the PEM files read. Any other listener option without
 * it is an error.
 */
#include "lib/web/web_options.hpp"

#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "base/read_file.hpp"

namespace tessavon {

namespace {

// A whole number from `low` to `high`, digits only.
std::optional<unsigned> bounded_number(std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  // from_chars takes no sign or space, and reports overflow in ec. The end test refuses trailing
  // text, so "20s" fails while "020" gives 20. The range test makes "301" fail for a high of 300.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The first-character test is what turns away an empty text.
  if (text.empty() || text.front() < '0' || text.front() > '9' || ec != std::errc() ||
      end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

}  // namespace

Result<SplitDaemonArgs> split_web_options(const std::vector<std::string>& args) {
  SplitDaemonArgs out;
  WebListenerOptions web;
  bool listen = false;
  bool other = false;
  std::string cert_path;
  std::string key_path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const bool ours = name == "--listen" || name == "--allow-host" || name == "--upload-root" ||
                      name == "--tls-cert" || name == "--tls-key" || name == "--head-deadline" ||
                      name == "--connections-per-source" || name == "--trusted-proxy" ||
                      name == "--base-path";
    // Index 0 is always passed through, even if it spells an option name.
    if (!ours || i == 0) {
      out.rest.push_back(name);
      continue;
    }
    // The next argument is taken as the value whatever it is, so "--allow-host --listen" allows a
    // host named "--listen".
    if (i + 1 >= args.size() || args[i + 1].empty())
      return std::unexpected(AppError::invalid_input(name + " needs a value"));
    const std::string& value = args[++i];
    if (name == "--listen") {
      auto parsed = parse_listen_address(value);
      if (!parsed) return std::unexpected(parsed.error());
      // A repeated --listen overwrites the earlier address and port.
      web.address = parsed->first;
      web.port = parsed->second;
      listen = true;
    } else if (name == "--head-deadline") {
      other = true;
      auto seconds = bounded_number(value, 1, 300);
      if (!seconds)
        return std::unexpected(
            AppError::invalid_input("--head-deadline needs whole seconds from 1 to 300"));
      web.head_deadline = std::chrono::seconds(*seconds);
    } else if (name == "--connections-per-source") {
      other = true;
      auto count = bounded_number(value, 1, 1024);
      if (!count)
        return std::unexpected(
            AppError::invalid_input("--connections-per-source needs a number from 1 to 1024"));
      web.max_connections_per_source = *count;
    } else if (name == "--trusted-proxy") {
      other = true;
      auto range = AddressRange::parse(value);
      if (!range) return std::unexpected(range.error());
      web.trusted_proxies.push_back(*range);
    } else if (name == "--base-path") {
      other = true;
      auto base = parse_base_path(value);
      if (!base) return std::unexpected(base.error());
      web.base_path = std::move(*base);
    } else {
      other = true;
      if (name == "--allow-host") web.allowed_hosts.push_back(value);
      if (name == "--upload-root") web.upload_roots.emplace_back(value);
      if (name == "--tls-cert") cert_path = value;
      if (name == "--tls-key") key_path = value;
    }
  }
  // `other` records any listener option seen, the TLS paths included, so these are rejected
  // without --listen.
  if (!listen) {
    if (other)
      return std::unexpected(AppError::invalid_input("the listener's options need --listen"));
    return out;
  }
  // A certificate without a key, or a key without a certificate, is refused.
  if (cert_path.empty() != key_path.empty())
    return std::unexpected(AppError::invalid_input("--tls-cert and --tls-key go together"));
  // Both files are read here, so an unreadable path fails while the arguments are split.
  if (!cert_path.empty()) {
    auto cert = read_whole_file(cert_path);
    if (!cert) return std::unexpected(cert.error());
    auto key = read_whole_file(key_path);
    if (!key) return std::unexpected(key.error());
    web.tls_cert = std::move(*cert);
    web.tls_key = std::move(*key);
  }
  out.web = std::move(web);
  return out;
}

}  // namespace tessavon
