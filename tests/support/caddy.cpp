/*
 * Runs a private Caddy process as a TLS front for a local test server. The constructor makes up to
 * three attempts. Each start picks a port free for both TCP and UDP, writes a Caddyfile into the
 * fixture's temporary folder, and spawns caddy in its own process group with HOME and the XDG
 * folders moved there. It then polls until the local root CA exists and an HTTPS request verified
 * with it succeeds. stop signals the whole group and escalates to SIGKILL after five seconds; it
 * runs between failed attempts and in the destructor, leaving pid_ at -1 whenever no child runs.
 */
#include "support/caddy.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace tessavon::testing {

namespace {

using namespace std::chrono_literals;

std::string find_caddy() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // Walks PATH entry by entry and skips empty entries through the end > start check. The loop runs
  // until start passes the size, so a trailing entry is still tried. Answers an empty string when
  // no executable caddy is found.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/caddy";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A port free for both TCP and UDP on 127.0.0.1 at this moment.
int free_port() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding to port 0 lets the kernel choose a TCP port, which getsockname reads back into addr;
    // that same port is then tried for UDP, where HTTP/3 listens. Both sockets are closed before
    // returning, so another process may still take the port before Caddy binds it; start then sees
    // Caddy exit and the constructor retries.
    if (::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(tcp);
      continue;
    }
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool udp_free = ::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(udp);
    ::close(tcp);
    if (udp_free) return ntohs(addr.sin_port);
  }
  throw std::runtime_error("no free port for Caddy");
}

// Any HTTP answer over TLS with Caddy's CA means Caddy is serving.
bool answers(const std::string& url, const std::string& ca) {
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 2000L);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  // Any HTTP status counts, since curl_easy_perform here reports only transport and TLS failures.
  const bool ok = curl_easy_perform(easy) == CURLE_OK;
  curl_easy_cleanup(easy);
  return ok;
}

}  // namespace

bool CaddyFront::available() {
  return !find_caddy().empty();
}

CaddyFront::CaddyFront(int upstream_port, bool http3) : http3_(http3) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start(upstream_port)) return;
    // Each failed start is followed by stop, which ends and reaps a child that may still be
    // running before a new port is tried.
    stop();
  }
  std::string log;
  std::ifstream in(dir_ / "caddy.log");
  // Reads the whole log up to a NUL byte; only its last 2000 characters go into the error message.
  std::getline(in, log, '\0');
  throw std::runtime_error("Caddy did not start: " +
                           log.substr(log.size() > 2000 ? log.size() - 2000 : 0));
}

CaddyFront::~CaddyFront() {
  stop();
}

std::string CaddyFront::base_url() const {
  return fmt::format("https://localhost:{}", port_);
}

std::filesystem::path CaddyFront::root_ca() const {
  return dir_ / "data" / "caddy" / "pki" / "authorities" / "local" / "root.crt";
}

bool CaddyFront::start(int upstream_port) {
  port_ = free_port();
  const auto caddyfile = dir_ / "Caddyfile";
  {
    std::ofstream out(caddyfile, std::ios::trunc);
    // Doubled braces are literal braces for fmt. admin off keeps Caddy from opening its admin
    // endpoint, and flush_interval -1 makes the proxy pass streamed bodies on at once instead of
    // buffering them.
    out << fmt::format(
        "{{\n"
        "\tadmin off\n"
        "\tlocal_certs\n"
        "\tskip_install_trust\n"
        "\tauto_https disable_redirects\n"
        "\tservers {{\n"
        "\t\tprotocols {}\n"
        "\t}}\n"
        "}}\n"
        "localhost:{} {{\n"
        "\tbind 127.0.0.1\n"
        "\ttls internal\n"
        "\treverse_proxy 127.0.0.1:{} {{\n"
        "\t\tflush_interval -1\n"
        "\t}}\n"
        "}}\n",
        http3_ ? "h1 h2 h3" : "h1 h2", port_, upstream_port);
  }

  // The child's environment: ours with its storage moved into the temp dir.
  std::vector<std::string> env;
  // Existing HOME and XDG entries are dropped, so the child sees exactly one of each, pointing
  // into the temp dir where root_ca() looks for the CA.
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (kv.starts_with("HOME=") || kv.starts_with("XDG_DATA_HOME=") ||
        kv.starts_with("XDG_CONFIG_HOME=")) {
      continue;
    }
    env.emplace_back(kv);
  }
  env.push_back("HOME=" + dir_.path().string());
  env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
  std::vector<char*> envp;
  // These pointers point into env's strings, so env must outlive the posix_spawn call.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::string binary = find_caddy();
  std::string config = caddyfile.string();
  std::vector<std::string> args = {binary, "run", "--config", config, "--adapter", "caddyfile"};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string log = (dir_ / "caddy.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // stderr is duplicated from the log opened on stdout, so both streams append to caddy.log.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that the whole group can be stopped.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // Group 0 makes the child's pid its group id, which stop addresses as -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask keeps signals blocked in the spawning thread from staying blocked in Caddy, so
  // stop's SIGTERM reaches it.
  posix_spawnattr_setsigmask(&attr, &none);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    pid_ = -1;
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // exited: most likely the port was taken meanwhile
      return false;
    }
    // The CA file must exist before curl can verify Caddy's certificate with it.
    if (std::filesystem::exists(root_ca()) && answers(base_url() + "/", root_ca().string())) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void CaddyFront::stop() {
  // Also reached after a failed start where pid_ is already -1; nothing is signalled then.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  // Polls for up to five seconds for the child to exit, then kills the group and waits blocking,
  // so no zombie is left.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  pid_ = -1;
}

}  // namespace tessavon::testing
