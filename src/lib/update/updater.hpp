// Self-update from a signed release: `check` reads the update manifest and
// offers a strictly newer version; `download_and_install` fetches the new
// executable into a temporary file beside the running one, within a size
// cap, verifies its minisign signature against the built-in public key, and
// only then makes it executable and renames it over the old file in one
// step. Only https addresses are used; nothing unverified is ever installed.
//
// The signature's trusted comment names the version it signs, as a field
// "version:X" among fields separated by blanks or tabs (minisign -S -t
// "version:0.2.2 ..."); an update whose signed version is not the offered one
// is refused, so a genuine older build cannot be offered under a newer
// number. The download has the transfers' stall limit and an overall time
// limit, and its progress comes at most every 100 ms (the last always).
//
// The manifest is JSON:
//   {"version": "0.2.2", "notes": "...", "pub_date": "2026-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the
//    .minisig>"}}}
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "http_client/client.hpp"

namespace tessavon {

// A semantic version: major.minor.patch, an optional pre-release after "-"
// and build metadata after "+" (ignored when comparing). A leading "v" is
// accepted.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;

  static std::optional<SemVer> parse(std::string_view text);
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // tried in order
  std::string pubkey;                  // Base64 of the minisign public-key file
  std::string current_version;
  std::string target = "linux-x86_64";  // the manifest's platform key
  std::uint64_t max_download_bytes = 512ull * 1024 * 1024;
  std::filesystem::path executable;  // the file an update replaces
  // The download fails when it moves no byte for this long, or when it
  // takes longer than the overall limit.
  std::chrono::seconds download_stall_window{60};
  std::chrono::milliseconds download_timeout{std::chrono::hours(1)};
  std::shared_ptr<Clock> clock;  // null: the system clock (progress spacing)
};

// The least time between two progress reports of the download.
inline constexpr std::chrono::milliseconds kUpdateProgressSpacing{100};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

// What the download reports, in order: started (with the announced length,
// when there is one), the bytes received since the last report (at most
// every kUpdateProgressSpacing, and once more for the last bytes), finished
// (all bytes are in).
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

class Updater {
 public:
  Updater(UpdaterConfig config, std::shared_ptr<http::HttpClient> client);

  // A strictly newer version, or nullopt when the server offers none. The
  // error is a display text.
  std::expected<std::optional<UpdateInfo>, std::string> check() const;

  std::expected<void, std::string> download_and_install(const UpdateInfo& update,
                                                        const DownloadProgress& progress) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::shared_ptr<http::HttpClient> client_;
};

// The version named by a trusted comment's "version:" field, when it has one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Whether the text is an https URL with a host.
bool is_https_url(std::string_view url);

// The file the running process was started from (resolved once at start,
// before an update can replace it).
std::filesystem::path current_executable();

}  // namespace tessavon
