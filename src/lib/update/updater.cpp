/*
 * Checks for and installs signed self-updates. check tries the endpoints in order and skips ones
 * that are not https or that fail, keeping the last error. It stops at the first server that
 * answers: a 204 or a version that is not newer means no update, and a malformed manifest is an
 * error. download_and_install streams the file into a temporary file beside the executable,
 * counting and hashing each piece as it is written. It then verifies the signature and the signed
 * version, and only after that syncs, marks executable and renames the file into place. TempFile
 * removes the partial file on every early return.
 */
#include "lib/update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/fd_io.hpp"
#include "base/unique_fd.hpp"
#include "lib/update/minisign.hpp"

namespace tessavon {
namespace {

// The manifest body is capped at 1 MiB when it is fetched.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr std::chrono::seconds kCheckTimeout{30};

// Strict decimal: empty text, leading zeros ("01"), signs, overflow and trailing characters are
// refused, while "0" alone is accepted. It is used for both version parts and Content-Length.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Tells numeric pre-release identifiers from alphanumeric ones when comparing.
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> text_field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Joins the error message and each cause with " — ", for example "timeout — connection reset".
std::string http_text(const HttpError& e) {
  std::string text = e.message;
  for (const auto& c : e.causes) text += " — " + c;
  return text;
}

// Removes the temporary file unless it was renamed into place.
struct TempFile {
  std::filesystem::path path;
  bool keep = false;
  ~TempFile() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// Splits on blanks and tabs and returns the first field that starts with "version:" and has text
// after it. For "file:x version:0.2.2", that is "0.2.2". A bare "version:" is skipped, and runs of
// blanks just yield empty fields.
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  std::size_t at = 0;
  while (at < comment.size()) {
    const std::size_t end = comment.find_first_of(" \t", at);
    const std::string_view field =
        comment.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (field.starts_with(kField) && field.size() > kField.size())
      return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

// For "v1.2.3-rc.1+abc", the "v" and "+abc" are stripped, "rc.1" becomes the pre-release, and 1,
// 2, 3 are parsed below.
std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  while (!pre.empty()) {
    const auto dot = pre.find('.');
    const std::string_view id = pre.substr(0, dot);
    // Each identifier must be non-empty and use only letters, digits and hyphens. A trailing dot,
    // as in "rc.", is refused just below.
    if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs"
                                           "tuvwxyz-") != std::string_view::npos)
      return std::nullopt;
    v.pre.emplace_back(id);
    pre = dot == std::string_view::npos ? std::string_view{} : pre.substr(dot + 1);
    if (dot != std::string_view::npos && pre.empty()) return std::nullopt;
  }
  return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  // std::tie compares major, then minor, then patch, and the first difference decides.
  if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0)
    return c;
  // A release ranks above its pre-releases.
  if (pre.empty() && o.pre.empty()) return std::strong_ordering::equal;
  if (pre.empty()) return std::strong_ordering::greater;
  if (o.pre.empty()) return std::strong_ordering::less;
  // Numeric identifiers compare by length first and then as text, so "10" > "9" without parsing. A
  // numeric identifier ranks below an alphanumeric one. If every shared identifier is equal, the
  // longer list wins: "rc.1" < "rc.1.1".
  for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    const bool a_num = all_digits(pre[i]), b_num = all_digits(o.pre[i]);
    if (a_num && b_num) {
      if (pre[i].size() != o.pre[i].size()) return pre[i].size() <=> o.pre[i].size();
      if (auto c = pre[i] <=> o.pre[i]; c != 0) return c;
    } else if (a_num != b_num) {
      return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = pre[i] <=> o.pre[i]; c != 0) {
      return c;
    }
  }
  return pre.size() <=> o.pre.size();
}

bool is_https_url(std::string_view url) {
  if (url.size() < 9 || !ascii_istarts_with(url, "https://")) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  const auto rest = url.substr(8);
  return !rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#';
}

std::filesystem::path current_executable() {
  // Resolved on the first call and cached, so later calls return the same path. If resolving
  // fails, the result is an empty path, which download_and_install refuses as an executable.
  static const std::filesystem::path exe = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
  }();
  return exe;
}

Updater::Updater(UpdaterConfig config, std::shared_ptr<http::HttpClient> client)
    : config_(std::move(config)), client_(std::move(client)) {
  // Without a clock, progress spacing uses the system clock.
  if (!config_.clock) config_.clock = system_clock();
}

std::expected<std::optional<UpdateInfo>, std::string> Updater::check() const {
  // The program's own version is checked before any network request, because every offer is
  // compared against it.
  const auto current = SemVer::parse(config_.current_version);
  if (!current) return std::unexpected("the program's own version cannot be read");
  if (config_.endpoints.empty()) return std::unexpected("no update server is configured");
  std::string last_error;
  for (const auto& endpoint : config_.endpoints) {
    if (!is_https_url(endpoint)) {
      last_error = "the update server address must use https: " + endpoint;
      continue;
    }
    auto response =
        client_->fetch(http::Request::get(endpoint).timeout(kCheckTimeout), kMaxManifestBytes);
    if (!response) {
      last_error = "the update server could not be reached: " + http_text(response.error());
      continue;
    }
    // A 204 means no update and ends the check without trying later endpoints.
    if (response->head.status == 204) return std::nullopt;
    if (!response->head.is_success()) {
      last_error = "the update server answered HTTP " + std::to_string(response->head.status);
      continue;
    }
    auto manifest = nlohmann::json::parse(response->body, nullptr, false);
    // Parsing runs without exceptions. A malformed manifest from a server that answered ends the
    // check with an error; later endpoints are not tried.
    if (manifest.is_discarded() || !manifest.is_object())
      return std::unexpected("the update manifest is not a JSON object");
    auto version_text = text_field(manifest, "version");
    auto version = version_text ? SemVer::parse(*version_text) : std::nullopt;
    if (!version) return std::unexpected("the update manifest has no valid version");
    // Only a strictly newer version: an older or equal one is never offered,
    // so a stale or replayed manifest cannot downgrade the program.
    if (*version <= *current) return std::nullopt;
    // The platform entry must exist and be an object for config_.target before its fields are
    // read.
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object() ||
        !platforms->contains(config_.target) || !(*platforms)[config_.target].is_object())
      return std::unexpected("the update manifest has no download for " + config_.target);
    const auto& platform = (*platforms)[config_.target];
    auto url = text_field(platform, "url");
    auto signature = text_field(platform, "signature");
    if (!url || !signature)
      return std::unexpected("the update manifest's download lacks its url or signature");
    if (!is_https_url(*url)) return std::unexpected("the update download must use https");
    UpdateInfo info;
    info.version = *version_text;
    // The version is stored without a leading "v". SemVer::parse accepts both forms, so the later
    // comparison is unaffected.
    if (info.version.starts_with('v') || info.version.starts_with('V')) info.version.erase(0, 1);
    info.current_version = config_.current_version;
    info.date = text_field(manifest, "pub_date");
    info.body = text_field(manifest, "notes");
    info.url = *url;
    info.signature = *signature;
    return info;
  }
  // Reached only when every endpoint was skipped or failed; the error is the last one recorded.
  return std::unexpected(last_error);
}

std::expected<void, std::string> Updater::download_and_install(
    const UpdateInfo& update, const DownloadProgress& progress) const {
  // The URL, key, signature and version are all checked before a file is created, so bad data
  // fails without touching the disk or the network.
  if (!is_https_url(update.url)) return std::unexpected("the update download must use https");
  auto key = parse_minisign_public_key_base64(config_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature_text = base64_decode(update.signature);
  if (!signature_text) return std::unexpected("the update signature is not Base64 text");
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());
  const auto offered = SemVer::parse(update.version);
  if (!offered) return std::unexpected("the offered version cannot be read");

  const std::filesystem::path target = config_.executable;
  if (target.empty()) return std::unexpected("the program's own file cannot be found");
  const std::filesystem::path folder = target.parent_path();
  // A hidden name in the same folder, for example "/opt/t/.tessavon.update-XXXXXX", keeps the
  // final rename on one filesystem.
  std::string pattern = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  TempFile temp;
  // mkostemp replaces the XXXXXX in pattern in place, so pattern then holds the real file name.
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd)
    return std::unexpected("cannot write into the program's folder " + folder.string() + ": " +
                           os_error_text(errno));
  temp.path = pattern;

  const std::uint64_t cap = config_.max_download_bytes;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  std::string failure;
  MinisignHasher hasher;
  // Bytes received since the last progress report; one report per piece
  // would be thousands of messages into the page for one download.
  std::uint64_t unreported = 0;
  Clock::Instant last_report = config_.clock->now();
  // Sends nothing when no bytes are pending. Otherwise it reports at most once per
  // kUpdateProgressSpacing, unless `last` forces the remainder out. Pieces 40 ms apart therefore
  // produce a report about every third piece.
  auto report = [&](bool last) {
    if (unreported == 0) return;
    const auto now = config_.clock->now();
    if (!last && now - last_report < kUpdateProgressSpacing) return;
    last_report = now;
    if (progress.chunk) progress.chunk(unreported);
    unreported = 0;
  };
  // Returning false stops the transfer. A Content-Length above the cap is refused before any body
  // arrives, and an unreadable length leaves announced empty.
  auto on_head = [&](const http::ResponseHead& head) {
    if (!head.is_success()) {
      failure = "the update download answered HTTP " + std::to_string(head.status);
      return false;
    }
    if (auto length = head.headers.get("content-length")) {
      announced = number(*length);
      if (announced && *announced > cap) {
        failure = "the update is larger than the allowed " + std::to_string(cap) + " bytes";
        return false;
      }
    }
    if (progress.started) progress.started(announced);
    return true;
  };
  // The cap is checked on the running total, so a server that sends no Content-Length still cannot
  // exceed it. The same bytes are written to the file and then hashed.
  auto sink = [&](std::span<const char> bytes) {
    received += bytes.size();
    if (received > cap) {
      failure = "the update is larger than the allowed " + std::to_string(cap) + " bytes";
      return false;
    }
    if (!write_all(fd.get(), std::string_view(bytes.data(), bytes.size()))) {
      failure = "cannot write the update: " + os_error_text(errno);
      return false;
    }
    hasher.update(bytes);
    unreported += bytes.size();
    report(false);
    return true;
  };
  // A server that sends its head and then nothing must not leave the
  // install unanswered: the transfers' stall limit, and an overall limit.
  auto request = http::Request::get(update.url);
  request.stall_limit(config_.download_stall_window);
  request.timeout(config_.download_timeout);
  auto sent = client_->send(request, sink, on_head);
  // The callbacks set failure when they stop the transfer. It is checked first because its text
  // says why, while the client's error would not.
  if (!failure.empty()) return std::unexpected(failure);
  if (!sent) return std::unexpected("the update download failed: " + http_text(sent.error()));
  // When the server announced a length, a shorter body is caught here as a truncated download.
  if (announced && received != *announced)
    return std::unexpected("the update download ended early");
  if (received == 0) return std::unexpected("the update download is empty");
  // Flushes any bytes not yet reported before finished is called.
  report(true);
  if (progress.finished) progress.finished();

  // The digest covers exactly the bytes written to the temporary file.
  if (auto verified = verify_minisign(*key, *signature, hasher.finish()); !verified)
    return std::unexpected(verified.error());
  // The version is the signed one, not only the manifest's word: a genuine
  // older build offered under a newer number is refused.
  const auto named = signed_version(signature->trusted_comment);
  if (!named) return std::unexpected("the update signature names no version");
  const auto signed_semver = SemVer::parse(*named);
  // The versions are compared as SemVer, so "v0.2.2" and "0.2.2+build" count as equal to "0.2.2".
  if (!signed_semver || *signed_semver != *offered)
    return std::unexpected("the update is signed as version " + *named + ", not the offered " +
                           update.version);

  // Verified: make it executable, on disk, and put it in place in one step.
  if (::fsync(fd.get()) != 0)
    return std::unexpected("cannot write the update: " + os_error_text(errno));
  // Mode 0755 is set on the open descriptor, before the file appears under the program's name.
  if (::fchmod(fd.get(), 0755) != 0)
    return std::unexpected("cannot make the update executable: " + os_error_text(errno));
  // rename replaces the target in one step. Processes already running the old file keep running
  // its contents.
  if (::rename(temp.path.c_str(), target.c_str()) != 0)
    return std::unexpected("cannot replace " + target.string() + ": " + os_error_text(errno));
  // Stops TempFile from unlinking the file that is now installed.
  temp.keep = true;
  return {};
}

}  // namespace tessavon
