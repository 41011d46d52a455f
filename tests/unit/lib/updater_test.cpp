// The updater against a local HTTPS server (Caddy with its own test CA in
// front of an in-process server), with key pairs and signatures made by
// minisign itself.
#include "lib/update/updater.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/base64.hpp"
#include "lib/facilities/update_facilities.hpp"
#include "lib/update/minisign.hpp"
#include "support/caddy.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"
#include "support/test_content.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::CaddyFront;
using testing::SpawnOptions;
using testing::Subprocess;
using testing::TempDir;

// SetUp skips every fixture test when nothing exists at this exact path, so minisign must be
// installed here for these tests to run.
constexpr const char* kMinisign = "/usr/bin/minisign";

// Reads the whole file as raw bytes, so signatures and payloads compare byte for byte; a file that
// cannot be opened gives an empty string rather than an error.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line signs or reads it; any earlier contents are replaced.
void write_all(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Puts the tool path in front of `args`, closes stdin so any read from it ends at once, and waits
// up to 30 s; a nonzero exit also fails the current test with minisign's stderr, while the bool
// lets callers wrap the call in their own expectation.
bool run_minisign(std::vector<std::string> args) {
  args.insert(args.begin(), kMinisign);
  Subprocess p(SpawnOptions{args, {}, false});
  if (!p.started()) return false;
  p.close_stdin();
  auto code = p.wait(30s);
  EXPECT_EQ(code, 0) << p.stderr_text();
  return code == 0;
}

// Paths of a public key file and its secret key; pubkey_base64 encodes the whole public key file,
// comment line included, which is the form config() puts in pubkey.
struct KeyPair {
  std::filesystem::path pub, key;
  std::string pubkey_base64() const { return base64_encode(read_all(pub)); }
};

// Each call makes a fresh, independent pair under `dir`, so SetUp's "release" and "other" pairs
// share nothing.
KeyPair make_keys(const TempDir& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  // -W: no password on the secret key.
  EXPECT_TRUE(run_minisign({"-G", "-W", "-p", k.pub.string(), "-s", k.key.string()}));
  return k;
}

// The Base64 of the minisign signature file of `file`, whose trusted
// comment names the version it signs.
std::string sign(const KeyPair& keys, const std::filesystem::path& file,
                 const std::string& comment = "version:0.3.0\ttessavon test release") {
  const auto sig = file.string() + ".minisig";
  // -t sets the trusted comment, the signed text from which the updater takes the version, e.g.
  // the default "version:0.3.0\t..." names 0.3.0.
  EXPECT_TRUE(
      run_minisign({"-S", "-s", keys.key.string(), "-m", file.string(), "-x", sig, "-t", comment}));
  return base64_encode(read_all(sig));
}

// A monotonic clock that moves on by a fixed step each time it is read.
class SteppingClock final : public Clock {
 public:
  // `step` is how far the clock moves on each read; a step of zero leaves it frozen at its start.
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
  // Advances first and then returns, so with a 30 ms step successive reads give 30, 60, 90 ms
  // after the epoch; the lock keeps concurrent readers from losing steps.
  Instant now() override {
    std::lock_guard lock(mutex_);
    return Instant{} + (elapsed_ += step_);
  }
  // Wall time is fixed at 0 and sleeps return at once with true, so the updater's timing here
  // moves only through now().
  std::int64_t unix_millis() override { return 0; }
  bool sleep_for(std::chrono::nanoseconds, std::stop_token) override { return true; }
  // Reads the total without stepping, so a progress callback can note when a report came without
  // moving the clock itself.
  std::chrono::nanoseconds elapsed() {
    std::lock_guard lock(mutex_);
    return elapsed_;
  }

 private:
  // Guards elapsed_; step_ never changes after construction.
  std::mutex mutex_;
  std::chrono::milliseconds step_;
  std::chrono::nanoseconds elapsed_{0};
};

// The release server: the manifest and the downloads, each replaceable.
class ReleaseServer {
 public:
  // Registers every route, binds a free loopback port, listens on a background thread, and returns
  // only once the server reports running, so a test may send requests right away.
  ReleaseServer() {
    // Each manifest request is counted and answered with the current text and status, e.g. after
    // set_manifest("", 204) an empty 204.
    server_.Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++manifest_requests_;
      res.status = manifest_status_;
      res.set_content(manifest_, "application/json");
    });
    // Serves the whole current payload with its length; set_payload changes what later requests
    // get.
    server_.Get("/download/app", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(payload_, "application/octet-stream");
    });
    // Announces more than it sends, then closes the connection.
    server_.Get("/download/truncated", [this](const httplib::Request&, httplib::Response& res) {
      // For the fixture's 100,033-byte payload this announces 100,032 bytes (twice the half,
      // 50,016) but provides only the half; a false return from the provider ends the response in
      // httplib, so the client sees the body cut short.
      std::string part;
      {
        std::lock_guard lock(mutex_);
        part = payload_.substr(0, payload_.size() / 2);
      }
      res.set_content_provider(part.size() * 2, "application/octet-stream",
                               [part](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Writes all of the half that is left in one call; the following
                                 // call finds the offset at the half's end and stops.
                                 if (offset >= part.size()) return false;
                                 sink.write(part.data() + offset, part.size() - offset);
                                 return true;
                               });
    });
    // No length announced: the cap must hold while the bytes come.
    server_.Get("/download/unsized", [this](const httplib::Request&, httplib::Response& res) {
      // Copied under the lock because the provider runs after the handler returns and must not
      // touch payload_ unguarded.
      std::string body;
      {
        std::lock_guard lock(mutex_);
        body = payload_;
      }
      // Chunked with no Content-Length: offsets advance by what was written, so 100,033 bytes go
      // out as 24 chunks of 4,096 and one of 1,729, then done().
      res.set_chunked_content_provider(
          "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body.size())
              sink.write(body.data() + offset, std::min<size_t>(4096, body.size() - offset));
            else
              sink.done();
            return true;
          });
    });
    // The head and 1,000 bytes of the announced body, then nothing until
    // the server closes: a stalled download.
    server_.Get("/download/stalled", [this](const httplib::Request&, httplib::Response& res) {
      // Announces the full payload size and sends only the first 1,000 bytes; the next call blocks
      // in hold() until the destructor sets closing_, so only the updater's own limits can end
      // this download early.
      std::string head;
      std::size_t size = 0;
      {
        std::lock_guard lock(mutex_);
        head = payload_.substr(0, 1000);
        size = payload_.size();
      }
      res.set_content_provider(size, "application/octet-stream",
                               [this, head](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Returning sink.write's result ends the provider if the client
                                 // has gone mid-write.
                                 if (offset < head.size())
                                   return sink.write(head.data() + offset, head.size() - offset);
                                 hold();
                                 return false;
                               });
    });
    // 100 bytes every 50 ms: never stalled, and far from done for minutes.
    server_.Get("/download/crawl", [this](const httplib::Request&, httplib::Response& res) {
      // The first 100 bytes go out at once; every later call first waits 50 ms in pause(), and a
      // shutdown during that wait ends the response, so the 100,033-byte payload needs about 1,000
      // such waits.
      std::string body;
      {
        std::lock_guard lock(mutex_);
        body = payload_;
      }
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0 && !pause(std::chrono::milliseconds(50)))
                                   return false;
                                 return sink.write(body.data() + offset,
                                                   std::min<size_t>(100, body.size() - offset));
                               });
    });
    // Binding to port 0 semantics via bind_to_any_port picks a free loopback port, which SetUp
    // hands to CaddyFront.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), so it runs on its own thread and the destructor joins
    // it.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(5ms);
  }
  // Sets closing_ and wakes every provider waiting in hold() or pause() before stop() and join();
  // a provider left waiting in hold() would otherwise keep its worker busy through the shutdown.
  ~ReleaseServer() {
    {
      std::lock_guard lock(closing_mutex_);
      closing_ = true;
    }
    closing_cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  // Chosen at bind time and constant afterwards.
  int port() const { return port_; }
  // Text and status change together under one lock, so a request never sees a new body with an old
  // status.
  void set_manifest(std::string text, int status = 200) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(text);
    manifest_status_ = status;
  }
  // Routes copy the payload under the same lock when a request arrives, so a change affects only
  // later requests.
  void set_payload(std::string bytes) {
    std::lock_guard lock(mutex_);
    payload_ = std::move(bytes);
  }
  // Lets a test tell whether a manifest request reached the server at all.
  int manifest_requests() {
    std::lock_guard lock(mutex_);
    return manifest_requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  // Waits until the server closes.
  void hold() {
    // The predicate form rechecks closing_, so a notify that came before the wait or a spurious
    // wakeup does not matter.
    std::unique_lock lock(closing_mutex_);
    closing_cv_.wait(lock, [this] { return closing_; });
  }
  // Waits `d`; false when the server closes first.
  bool pause(std::chrono::milliseconds d) {
    // wait_for with a predicate returns the predicate's value, so this is true when a full 50 ms
    // passed without closing_ being set.
    std::unique_lock lock(closing_mutex_);
    return !closing_cv_.wait_for(lock, d, [this] { return closing_; });
  }

  int port_ = 0;
  // Separate from mutex_, so a provider parked in hold() never blocks set_manifest or set_payload.
  std::mutex closing_mutex_;
  std::condition_variable closing_cv_;
  bool closing_ = false;
  std::mutex mutex_;
  // Until set_manifest is called the server answers an empty JSON object with 200.
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  // Counts manifest requests only; downloads are not counted.
  int manifest_requests_ = 0;
  std::string payload_;
};

// Each test gets a fresh temp folder, release server, TLS front, HTTPS client, two key pairs, an
// old program at dir/app/tessavon and a signed payload.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body as well, so a machine without either tool skips
    // rather than fails.
    if (!CaddyFront::available() || !std::filesystem::exists(kMinisign))
      GTEST_SKIP() << "needs caddy and minisign";
    caddy = std::make_unique<CaddyFront>(server.port(), false);
    // The client is built to trust the front's own root CA, so HTTPS to base_url verifies without
    // any system-wide CA.
    auto made = http::HttpClient::create(http::ClientConfig{.ca_file = caddy->root_ca().string()});
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(made);
    client = *made;
    keys = make_keys(dir, "release");
    other_keys = make_keys(dir, "other");
    std::filesystem::create_directories(dir / "app");
    // expect_untouched compares against exactly these bytes.
    write_all(exe(), "#!/bin/sh\necho old\n");
    ::chmod(exe().c_str(), 0755);
    // 33 bytes of script naming 0.3.0 plus 100,000 filler bytes: 100,033 in all, large enough to
    // arrive in several reads.
    payload = "#!/bin/sh\necho new version 0.3.0\n" + std::string(100000, 'x');
    // minisign signs files, so the payload goes to disk first; the signature then covers exactly
    // the bytes the server serves.
    write_all(dir / "payload", payload);
    server.set_payload(payload);
    signature = sign(keys, dir / "payload");
  }

  // The program the updater replaces; leftovers() looks beside it for stray files.
  std::filesystem::path exe() const { return dir / "app" / "tessavon"; }

  // A config with one HTTPS manifest endpoint, trusting the "release" key, at version 0.2.1; tests
  // copy and adjust it.
  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoints = {caddy->base_url() + "/updates/latest.json"};
    c.pubkey = keys.pubkey_base64();
    c.current_version = "0.2.1";
    c.executable = exe();
    return c;
  }

  // Builds a manifest with a single linux-x86_64 entry; the check test reads notes back as body
  // and pub_date as date.
  std::string manifest(const std::string& version, const std::string& url, const std::string& sig) {
    nlohmann::json m;
    m["version"] = version;
    m["notes"] = "feat: faster uploads";
    m["pub_date"] = "2026-12-01T10:00:00Z";
    m["platforms"]["linux-x86_64"]["url"] = url;
    m["platforms"]["linux-x86_64"]["signature"] = sig;
    return m.dump();
  }

  std::string download_url(const std::string& path = "/download/app") {
    return caddy->base_url() + path;
  }

  // Files in the program's folder other than the program itself.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    // Every entry except the program counts, directories included.
    for (auto& e : std::filesystem::directory_iterator(dir / "app"))
      if (e.path() != exe()) out.push_back(e.path().filename().string());
    return out;
  }

  void expect_untouched() {
    EXPECT_EQ(read_all(exe()), "#!/bin/sh\necho old\n");
    // The streamed message is evaluated only when the check fails, so front() is called only when
    // leftovers exist.
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }

  // Members are destroyed in reverse order, so the client and the front go before the server and
  // the folder they use.
  TempDir dir;
  ReleaseServer server;
  std::unique_ptr<CaddyFront> caddy;
  std::shared_ptr<http::HttpClient> client;
  KeyPair keys, other_keys;
  std::string payload, signature;
};

TEST_F(UpdaterTest, NoUpdateWhenTheOfferedVersionIsNotNewer) {
  Updater updater(config(), client);
  // Each of these is not newer than 0.2.1: "v0.2.1" and "0.2.1+build.7" equal it and "0.2.1-rc.1"
  // comes before it, so check() succeeds with an empty optional.
  for (const char* version : {"0.2.1", "0.2.0", "0.1.9", "v0.2.1", "0.2.1+build.7", "0.2.1-rc.1"}) {
    server.set_manifest(manifest(version, download_url(), signature));
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
  // A 204 with no body also means no update, not an error.
  server.set_manifest("", 204);
  auto none = updater.check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
}

TEST_F(UpdaterTest, ANewerVersionIsDownloadedVerifiedAndPutInPlace) {
  server.set_manifest(manifest("0.3.0", download_url(), signature));
  Updater updater(config(), client);
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  // found is a result holding an optional, so two dereferences reach the UpdateInfo.
  const UpdateInfo& update = **found;
  EXPECT_EQ(update.version, "0.3.0");
  EXPECT_EQ(update.current_version, "0.2.1");
  EXPECT_EQ(update.body, "feat: faster uploads");
  EXPECT_EQ(update.date, "2026-12-01T10:00:00Z");

  // Consecutive chunks collapse into one "Progress", so the number of chunks does not matter, only
  // the order of phases.
  std::vector<std::string> events;
  std::uint64_t received = 0;
  DownloadProgress progress;
  progress.started = [&](std::optional<std::uint64_t> length) {
    events.push_back("Started:" + (length ? std::to_string(*length) : std::string("none")));
  };
  progress.chunk = [&](std::uint64_t n) {
    // events.back() relies on started having run before any chunk.
    if (events.back() != "Progress") events.push_back("Progress");
    received += n;
  };
  progress.finished = [&] { events.push_back("Finished"); };
  auto installed = updater.download_and_install(update, progress);
  ASSERT_TRUE(installed) << installed.error();
  // Started must carry the announced length, 100,033, followed by progress and exactly one
  // Finished.
  EXPECT_EQ(events, (std::vector<std::string>{"Started:" + std::to_string(payload.size()),
                                              "Progress", "Finished"}));
  EXPECT_EQ(received, payload.size());
  EXPECT_EQ(read_all(exe()), payload);
  struct stat st {};
  ASSERT_EQ(::stat(exe().c_str(), &st), 0);
  // A replacement that dropped the execute bits would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdaterTest, ASignatureThatDoesNotMatchInstallsNothing) {
  // Signed content, different bytes served.
  server.set_payload(payload + "tampered");
  Updater updater(config(), client);
  // Built by hand, skipping check(), with the fixture's genuine signature of the untampered bytes.
  UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url(), signature};
  auto installed = updater.download_and_install(update, {});
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("signature does not match"), std::string::npos)
      << installed.error();
  expect_untouched();

  // A damaged signature text.
  update.signature = base64_encode(std::string("untrusted comment: x\nnot a signature\n"));
  EXPECT_FALSE(updater.download_and_install(update, {}));
  expect_untouched();
}

TEST_F(UpdaterTest, ASignatureByAnotherKeyInstallsNothing) {
  Updater updater(config(), client);
  // A valid signature of the very same bytes, but by the other key, must be refused with an error
  // naming another key.
  UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url(), sign(other_keys, dir / "payload")};
  auto installed = updater.download_and_install(update, {});
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("another key"), std::string::npos) << installed.error();
  expect_untouched();

  // The right key id but an altered trusted comment.
  auto sig_text = *base64_decode(signature);
  auto pos = sig_text.find("tessavon test release");
  // Overwrites the 8 characters "tessavon" with "evil-rel", keeping the length and key id, so only
  // the trusted comment changes and its signature no longer matches.
  sig_text.replace(pos, 8, "evil-rel");
  update.signature = base64_encode(sig_text);
  installed = updater.download_and_install(update, {});
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("trusted comment"), std::string::npos) << installed.error();
  expect_untouched();
}

TEST_F(UpdaterTest, ATruncatedDownloadInstallsNothing) {
  Updater updater(config(), client);
  // With the 100,033-byte payload this route announces 100,032 bytes and sends 50,016.
  UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url("/download/truncated"), signature};
  bool finished = false;
  DownloadProgress progress;
  // finished must never fire for a body that did not arrive whole.
  progress.finished = [&] { finished = true; };
  EXPECT_FALSE(updater.download_and_install(update, progress));
  EXPECT_FALSE(finished);
  expect_untouched();
}

// The version installed is the one the key signed: a genuine build signed
// as another version, or signed without naming one, is refused whatever
// number the manifest gives it.
TEST_F(UpdaterTest, TheSignedVersionMustBeTheOfferedOne) {
  struct Case {
    const char* comment;
    const char* offered;
    // Compared exactly, not as a substring.
    const char* refusal;  // empty: installed
  };
  // Covers mismatched versions, comments naming no "version:" field, a version field after other
  // text, and a version with build metadata offered as "v0.3.0", which counts as the same version.
  const Case cases[] = {
      {"version:0.1.0\ttessavon test release", "9.9.9",
       "the update is signed as version 0.1.0, not the offered 9.9.9"},
      {"version:0.3.0", "0.3.1", "the update is signed as version 0.3.0, not the offered 0.3.1"},
      {"tessavon test release", "0.3.0", "the update signature names no version"},
      {"timestamp:1 file:app", "0.3.0", "the update signature names no version"},
      {"release version:0.3.0", "0.3.0", ""},
      {"version:0.3.0+build.9 other:x", "v0.3.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    // An accepted case replaces the program, so each round restores the old script that
    // expect_untouched compares against.
    write_all(exe(), "#!/bin/sh\necho old\n");
    Updater updater(config(), client);
    UpdateInfo update{c.offered, "0.2.1",        {},
                      {},        download_url(), sign(keys, dir / "payload", c.comment)};
    auto installed = updater.download_and_install(update, {});
    if (*c.refusal) {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), c.refusal);
      expect_untouched();
    } else {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_all(exe()), payload);
      EXPECT_TRUE(leftovers().empty());
    }
  }
}

// A download that stalls after its head, or crawls on for ever, fails within
// its limits and leaves no temporary file beside the program.
TEST_F(UpdaterTest, AStalledOrEndlessDownloadFailsWithinItsLimitsAndLeavesNothing) {
  struct Case {
    const char* path;
    std::chrono::seconds stall_window;
    std::chrono::milliseconds timeout;
  };
  // The first row pairs a 1 s stall window with a 1 h timeout, so only stall detection can end it;
  // the second pairs a 60 s window, which 50 ms gaps never reach, with a 1.5 s total timeout.
  const Case cases[] = {
      {"/download/stalled", std::chrono::seconds(1), std::chrono::hours(1)},
      {"/download/crawl", std::chrono::seconds(60), std::chrono::milliseconds(1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto conf = config();
    conf.download_stall_window = c.stall_window;
    conf.download_timeout = c.timeout;
    Updater updater(conf, client);
    UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url(c.path), signature};
    bool finished = false;
    DownloadProgress progress;
    progress.finished = [&] { finished = true; };
    // Real elapsed time, bounded below by 30 s: far above either limit, while the stalled response
    // never ends on its own.
    const auto started = std::chrono::steady_clock::now();
    auto installed = updater.download_and_install(update, progress);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with("the update download failed")) << installed.error();
    EXPECT_FALSE(finished);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    expect_untouched();
  }
}

// Progress comes at most every 100 ms of the updater's clock, and the last
// bytes are always reported: the reports add up to the whole download.
TEST_F(UpdaterTest, ProgressIsReportedAtMostEvery100Milliseconds) {
  // Appends 2 MiB of generated content so the download spans many reads and many progress chances.
  const std::string big = payload + testing::test_content(1, 2 * 1024 * 1024);
  write_all(dir / "big", big);
  server.set_payload(big);
  // A signature of its own, since the fixture's one covers only the small payload.
  const std::string big_signature = sign(keys, dir / "big");
  // With a zero step the updater's clock never moves, so 100 ms never passes and only the final
  // report is made; with 30 ms each clock read moves it on, so reports come after several reads.
  for (auto step : {std::chrono::milliseconds(0), std::chrono::milliseconds(30)}) {
    SCOPED_TRACE(step.count());
    write_all(exe(), "#!/bin/sh\necho old\n");
    auto clock = std::make_shared<SteppingClock>(step);
    auto conf = config();
    conf.clock = clock;
    Updater updater(conf, client);
    std::vector<std::uint64_t> pieces;
    std::vector<std::chrono::nanoseconds> at;
    DownloadProgress progress;
    progress.chunk = [&](std::uint64_t n) {
      pieces.push_back(n);
      // elapsed() does not step the clock, so recording the time does not shift the spacing being
      // measured.
      at.push_back(clock->elapsed());
    };
    UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url(), big_signature};
    auto installed = updater.download_and_install(update, progress);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), std::uint64_t{0}), big.size());
    if (step.count() == 0) {
      EXPECT_EQ(pieces.size(), 1u);  // only the last
    } else {
      EXPECT_GT(pieces.size(), 1u);
      // The gap before the final report is left unchecked, since the last bytes are reported
      // however soon they follow.
      for (std::size_t i = 1; i + 1 < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], kUpdateProgressSpacing) << i;
    }
  }
}

TEST_F(UpdaterTest, PlainHttpIsRefusedBeforeAnyRequest) {
  auto c = config();
  // Plain http straight to the in-process server; check() must refuse with an error mentioning
  // https.
  c.endpoints = {"http://127.0.0.1:" + std::to_string(server.port()) + "/updates/latest.json"};
  Updater plain(c, client);
  server.set_manifest(manifest("0.3.0", download_url(), signature));
  auto found = plain.check();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("https"), std::string::npos) << found.error();

  // A manifest over https that points the download at http.
  Updater updater(config(), client);
  // Even with the manifest fetched over HTTPS, an http download URL makes check() fail.
  server.set_manifest(manifest("0.3.0", "http://127.0.0.1:1/download/app", signature));
  found = updater.check();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("https"), std::string::npos) << found.error();
  // download_and_install must refuse the http URL on its own too, for an UpdateInfo that never
  // went through check().
  UpdateInfo update{"0.3.0", "0.2.1", {}, {}, "http://127.0.0.1:1/download/app", signature};
  EXPECT_FALSE(updater.download_and_install(update, {}));
  expect_untouched();
}

TEST_F(UpdaterTest, ADownloadOverTheSizeCapIsStopped) {
  auto c = config();
  // One byte under the payload, 100,032: the sized route announces more up front, while the
  // unsized one can only be caught as the count grows.
  c.max_download_bytes = payload.size() - 1;
  Updater updater(c, client);
  for (const char* path : {"/download/app", "/download/unsized"}) {
    UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url(path), signature};
    auto installed = updater.download_and_install(update, {});
    ASSERT_FALSE(installed) << path;
    EXPECT_NE(installed.error().find("larger than"), std::string::npos) << installed.error();
    expect_untouched();
  }
  // At the cap exactly it goes through.
  c.max_download_bytes = payload.size();
  Updater at_cap(c, client);
  UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url("/download/unsized"), signature};
  auto installed = at_cap.download_and_install(update, {});
  EXPECT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_all(exe()), payload);
}

TEST_F(UpdaterTest, AFolderThatCannotBeWrittenGivesAClearError) {
  // Root ignores directory permission bits, so the write could not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  ::chmod((dir / "app").c_str(), 0555);
  Updater updater(config(), client);
  UpdateInfo update{"0.3.0", "0.2.1", {}, {}, download_url(), signature};
  auto installed = updater.download_and_install(update, {});
  ::chmod((dir / "app").c_str(), 0755);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("cannot write into the program's folder"), std::string::npos);
}

// Calls a facility and waits for its answer.
CommandReply call(const Facilities& facilities, std::string_view command, nlohmann::json args) {
  // The reply callback fulfils the promise and get() blocks until it has, so exactly one reply per
  // call is expected.
  std::promise<CommandReply> answered;
  auto answer = answered.get_future();
  facilities.call(command, args, [&](CommandReply r) { answered.set_value(std::move(r)); });
  return answer.get();
}

TEST_F(UpdaterTest, TheFacilitiesInstallOnlyAnUpdateTheyHandedOutAndNotYetClosed) {
  server.set_manifest(manifest("0.3.0", download_url(), signature));
  Dispatcher dispatcher;
  auto updater = std::make_shared<Updater>(config(), client);
  std::mutex mutex;
  std::vector<std::pair<long long, nlohmann::json>> sent;
  // Takes a dispatcher, a function returning the current updater, and a sender of (channel,
  // message); sent messages are parsed and stored under the lock the test takes before reading
  // them.
  UpdateFacilities updates(
      dispatcher, [updater] { return updater; },
      [&](long long channel, std::string message) {
        std::lock_guard lock(mutex);
        sent.emplace_back(channel, nlohmann::json::parse(message));
      });
  Facilities facilities;
  updates.add_to(facilities);

  // The first update handed out gets rid 1, with its fields in camelCase.
  auto found = call(facilities, "plugin:updater|check", nullptr);
  ASSERT_TRUE(found.ok) << found.json;
  EXPECT_EQ(
      nlohmann::json::parse(found.json),
      nlohmann::json::parse(R"({"rid":1,"currentVersion":"0.2.1","version":"0.3.0",)"
                            R"("date":"2026-12-01T10:00:00Z","body":"feat: faster uploads"})"));
  // Checking the same release again hands out a new id, 2.
  auto again = call(facilities, "plugin:updater|check", nullptr);
  EXPECT_EQ(nlohmann::json::parse(again.json)["rid"], 2);

  // An id never handed out, or one the page closed, installs nothing.
  for (int rid : {7, 2}) {
    if (rid == 2) {
      EXPECT_TRUE(call(facilities, "plugin:resources|close", {{"rid", 2}}).ok);
    }
    auto refused = call(facilities, "plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_EQ(refused.json, R"("no update with this id was found")");
    expect_untouched();
  }

  auto installed =
      call(facilities, "plugin:updater|download_and_install", {{"rid", 1}, {"onEvent", 5}});
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(read_all(exe()), payload);
  std::lock_guard lock(mutex);
  // At least Started, one Progress and Finished.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front().second,
            nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                  std::to_string(payload.size()) + "}}"));
  EXPECT_EQ(sent.back().second, nlohmann::json::parse(R"({"event":"Finished"})"));
  std::uint64_t received = 0;
  // Every message between the first and the last must be Progress, and their chunkLength values
  // must add up to 100,033.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].second["event"], "Progress");
    received += sent[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, payload.size());
  for (const auto& [channel, message] : sent) EXPECT_EQ(channel, 5);
}

TEST_F(UpdaterTest, TheSourceNamesTheOriginAndWithoutAKeyNothingIsOffered) {
  server.set_manifest(manifest("0.3.0", download_url(), signature));
  Dispatcher dispatcher;
  auto keyed = std::make_shared<Updater>(config(), client);
  UpdaterConfig keyless_config = config();
  // An empty key leaves the updater nothing to verify against.
  keyless_config.pubkey.clear();
  auto keyless = std::make_shared<Updater>(keyless_config, client);
  for (const auto& updater : {keyed, keyless}) {
    SCOPED_TRACE(updater == keyed ? "with a key" : "without a key");
    UpdateFacilities updates(
        dispatcher, [updater] { return updater; }, [](long long, std::string) {});
    Facilities facilities;
    updates.add_to(facilities);
    const std::string endpoint = updater->config().endpoints.front();
    const std::string origin = endpoint.substr(0, endpoint.find('/', endpoint.find("://") + 3));
    auto source = call(facilities, "plugin:updater|source", nullptr);
    ASSERT_TRUE(source.ok) << source.json;
    EXPECT_EQ(nlohmann::json::parse(source.json),
              (nlohmann::json{{"origin", origin}, {"canInstall", updater == keyed}}));
    // Comparing counts before and after shows whether the keyless check asked the server at all.
    const int requests_before = server.manifest_requests();
    auto found = call(facilities, "plugin:updater|check", nullptr);
    ASSERT_TRUE(found.ok) << found.json;
    if (updater == keyed) {
      EXPECT_EQ(nlohmann::json::parse(found.json)["version"], "0.3.0");
    } else {
      // Without a key, check answers null, as when no update exists.
      EXPECT_EQ(found.json, "null");
      EXPECT_EQ(server.manifest_requests(), requests_before) << "no manifest fetched";
    }
  }
}

TEST(UpdateFacilitiesTest, BeforeStartUpThereIsNoUpdater) {
  Dispatcher dispatcher;
  // The provider returns an empty pointer, as before start-up, and check replies with this error
  // text.
  UpdateFacilities updates(
      dispatcher, [] { return std::shared_ptr<Updater>(); }, [](long long, std::string) {});
  Facilities facilities;
  updates.add_to(facilities);
  EXPECT_EQ(call(facilities, "plugin:updater|check", nullptr).json,
            R"("the application is not started yet")");
}

TEST(SemVerTest, OrderFollowsSemanticVersioning) {
  // Each entry must be strictly below the next: pre-releases before their release, numeric parts
  // compared as numbers (beta.2 before beta.11, 0.2.10 before 0.10.0), alpha.1 before alpha.beta,
  // and alpha before alpha.1.
  const char* ordered[] = {"0.2.0",        "0.2.1-alpha",   "0.2.1-alpha.1", "0.2.1-alpha.beta",
                           "0.2.1-beta.2", "0.2.1-beta.11", "0.2.1-rc.1",    "0.2.1",
                           "0.2.10",       "0.10.0",        "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = SemVer::parse(ordered[i]);
    auto b = SemVer::parse(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(*a, *b) << ordered[i] << " < " << ordered[i + 1];
  }
  // A leading "v" and build metadata do not change the version.
  EXPECT_EQ(*SemVer::parse("v1.2.3+build"), *SemVer::parse("1.2.3"));
  // Refused: too few or too many core parts, a leading zero, a non-numeric part, an empty
  // pre-release or empty identifier, and a leading minus.
  for (auto bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "-1.2.3"})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(MinisignTest, PublicKeyFormsAreChecked) {
  EXPECT_FALSE(parse_minisign_public_key_base64("not base64!"));
  EXPECT_FALSE(parse_minisign_public_key("just one line"));
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nAAAA\n"));
  // A key line of the right length but another algorithm.
  const std::string raw = "Xx" + std::string(40, '\1');
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\n" + base64_encode(raw) + "\n"));
  const std::string good = "Ed" + std::string(40, '\1');
  // CRLF line endings are accepted.
  EXPECT_TRUE(parse_minisign_public_key("untrusted comment: x\r\n" + base64_encode(good) + "\r\n"));
}

}  // namespace
}  // namespace tessavon
