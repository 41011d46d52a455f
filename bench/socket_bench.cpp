// The engine's socket, measured: a command's round trip to a real
// tessavon-daemon (median and p99), events fanned out to 10 subscribers by
// the socket's server, and the daemon's CPU while idle with a subscriber
// connected. Prints a Markdown table for bench/RESULTS.md.
//
//   tessavon-socket-bench DAEMON_PATH [ROUND_TRIPS] [EVENTS] [IDLE_SECONDS]
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/socket/rpc_server.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/unix_socket.hpp"

namespace {

using namespace tessavon;
using SteadyClock = std::chrono::steady_clock;

// Reads lines from a socket, blocking.
class LineSocket {
 public:
  // Keeps received bytes that follow a returned line, so several replies arriving in one recv are
  // handed out one at a time.
  explicit LineSocket(UniqueFd fd) : fd_(std::move(fd)) {}
  bool send(const std::string& text) {
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE. Returns true
    // only if the whole text went out in one call.
    return ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
  }
  // Returns the next line without its newline. It returns false when the peer closed or recv
  // failed; a partial line still in the buffer is then not returned.
  bool line(std::string& out) {
    for (;;) {
      if (auto end = buffer_.find('\n', start_); end != std::string::npos) {
        out.assign(buffer_, start_, end - start_);
        start_ = end + 1;
        // Consumed bytes are dropped only after more than 1 MiB of them has piled up, so the
        // buffer is not shifted on every line.
        if (start_ > (1 << 20)) {
          buffer_.erase(0, start_);
          start_ = 0;
        }
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof(chunk), 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  UniqueFd fd_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Takes the sorted value at index p * (n - 1), rounded down. With 5000 samples, p = 0.99 picks
// index 4949 (0.99 * 4999 = 4949.01) and p = 0.5 picks 2499.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  return v[i];
}

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name sits in parentheses and may contain spaces, so splitting starts after the
  // last ')' and the space after it; fields[0] is then the line's third field.
  const auto close = text.rfind(')');
  std::vector<std::string> fields;
  std::string field;
  // A field is pushed only when a space follows it. Only fields 11 and 12 are read.
  for (char c : text.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // utime and stime are fields 14 and 15 of the whole line (11, 12 here).
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // Converts clock ticks to seconds: 250 + 50 ticks at 100 per second give 3.0 s.
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// Retries every 20 ms for up to 60 s while the daemon starts. A connection counts only if its peer
// is the forked child, so a socket served by another process is not taken.
std::optional<LineSocket> connect_when_served(const std::filesystem::path& socket, pid_t pid) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
  while (SteadyClock::now() < deadline) {
    if (auto fd = connect_unix_socket(socket)) {
      auto peer = peer_credentials(fd->get());
      if (peer && peer->pid == pid) return LineSocket(std::move(*fd));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// In process: the server with a dispatcher of nothing, 10 subscribers each
// reading on a thread of its own, `events` events of a transfer update's size.
void fan_out(std::size_t events) {
  char templ[] = "/tmp/tessavon-fanout.XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(templ);
  Dispatcher dispatcher(2, 2);
  auto hub = std::make_shared<EventHub>(nullptr, 1);
  auto listener = listen_unix_socket(dir / "engine.sock");
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.error().c_str());
    std::exit(1);
  }
  RpcServer server(std::move(*listener), dispatcher, hub);
  constexpr int kSubscribers = 10;
  std::vector<std::jthread> readers;
  std::vector<double> last_arrival(kSubscribers);
  std::atomic<int> ready{0};
  const auto start_mark = std::make_shared<SteadyClock::time_point>();
  for (int i = 0; i < kSubscribers; ++i) {
    auto fd = connect_unix_socket(dir / "engine.sock");
    // Each reader owns its socket, which is moved into the lambda. It subscribes, reads the reply,
    // then reads lines until it has counted `events` or the socket closes.
    readers.emplace_back([&, i, s = LineSocket(std::move(*fd))]() mutable {
      std::string line;
      s.send(R"({"jsonrpc":"2.0","id":1,"method":"subscribe"})"
             "\n");
      s.line(line);
      // The main thread waits until all ten readers have their subscribe reply, so no event is
      // emitted before every subscriber is registered.
      ++ready;
      for (std::size_t got = 0; got < events && s.line(line); ++got) {
      }
      // Time from the start of the emit loop to this reader's last event.
      last_arrival[i] = std::chrono::duration<double>(SteadyClock::now() - *start_mark).count();
    });
  }
  while (ready.load() < kSubscribers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A transfer update's size: about 700 bytes of JSON.
  const std::string payload =
      R"({"id":"8f1c2a","direction":"download","status":"running","name":"video.mp4","bytesDone":)";
  // The 600 x's, plus the fields before them, bring each event to about 700 bytes. Events differ
  // only in bytesDone.
  const std::string tail = std::string(R"(,"pad":")") + std::string(600, 'x') + "\"}";
  *start_mark = SteadyClock::now();
  for (std::size_t i = 0; i < events; ++i)
    hub->emit("transfer:update", payload + std::to_string(i) + tail);
  // Time to emit only; the subscribers may still be reading when it ends.
  const double emitted = std::chrono::duration<double>(SteadyClock::now() - *start_mark).count();
  // Destroying the jthreads joins them, so every reader has written its last_arrival before the
  // maximum is taken.
  readers.clear();
  // The slowest subscriber's finish is the delivery time, and the per-subscriber rate divides the
  // event count by it.
  const double all = *std::max_element(last_arrival.begin(), last_arrival.end());
  std::printf(
      "| events fanned out to %d subscribers | %zu events of ~700 B | emit loop %.1f ms "
      "(%.2f µs per event); all delivered after %.1f ms (%.0f events/s per subscriber) "
      "|\n",
      kSubscribers, events, emitted * 1e3, emitted * 1e6 / static_cast<double>(events), all * 1e3,
      static_cast<double>(events) / all);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DAEMON_PATH [ROUND_TRIPS] [EVENTS] [IDLE_SECONDS]\n", argv[0]);
    return 2;
  }
  const std::size_t trips = argc > 2 ? std::stoul(argv[2]) : 5000;
  const std::size_t events = argc > 3 ? std::stoul(argv[3]) : 20000;
  const int idle_s = argc > 4 ? std::stoi(argv[4]) : 30;

  char templ[] = "/tmp/tessavon-socket-bench.XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(templ);
  const auto data_dir = dir / "data";
  // The child becomes the daemon, with its data folder inside the temporary directory and its
  // Drive and upload bases on a loopback address.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TESSAVON_LOG", "tessavon_lib=warn", 1);
    ::execl(argv[1], argv[1], "--data-dir", data_dir.c_str(), "--drive-api-base",
            "http://127.0.0.1:9/drive/v3", "--upload-base", "http://127.0.0.1:9/upload/drive/v3",
            static_cast<char*>(nullptr));
    // execl returns only on failure. _Exit ends the child at once, without running the exit
    // handlers or flushing the stdio buffers it shares with the parent.
    std::_Exit(127);
  }
  auto socket = engine_socket_path(data_dir);
  // If engine_socket_path fails, no connection is attempted.
  auto client = socket ? connect_when_served(*socket, pid) : std::nullopt;
  if (!client) {
    std::fprintf(stderr, "the daemon did not serve\n");
    ::kill(pid, SIGKILL);
    return 1;
  }

  std::printf("| measure | load | figure |\n|---|---|---|\n");
  // Each request is sent only after the previous reply was read, so each sample is one full round
  // trip.
  for (const char* method : {"get_settings", "list_transfers"}) {
    std::vector<double> micros;
    std::string line;
    // The braces are doubled for fmt. The request is a newline-ended JSON-RPC call, with id 1
    // every time.
    const std::string request = fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"{}"}})"
                                            "\n",
                                            method);
    for (std::size_t i = 0; i < trips; ++i) {
      const auto t0 = SteadyClock::now();
      client->send(request);
      client->line(line);
      micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
    }
    std::printf(
        "| round trip of `%s` over the socket | %zu calls, one at a time | median %.0f "
        "µs, p99 %.0f µs |\n",
        method, trips, percentile(micros, 0.5), percentile(micros, 0.99));
  }

  // fan_out runs its own server inside this process, not the daemon's.
  fan_out(events);

  std::string line;
  // The subscription keeps a subscriber on the daemon during the idle stretch; its reply is read
  // before the first CPU reading.
  client->send(R"({"jsonrpc":"2.0","id":2,"method":"subscribe"})"
               "\n");
  client->line(line);
  // Reads the daemon's CPU from /proc before and after the sleep. For example, 0.030 s over 30 s
  // prints 0.1 % of one core.
  const double before = cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(idle_s));
  const double used = cpu_seconds(pid) - before;
  std::printf(
      "| the daemon's CPU while idle | nothing queued, one subscriber, %d s | %.3f s "
      "(%.3f %% of one core) |\n",
      idle_s, used, 100.0 * used / idle_s);

  ::kill(pid, SIGTERM);
  // waitpid reaps the daemon after SIGTERM, before its directory is removed.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
