/*
 * Runs the benchmark: it reads its settings from BENCH_* environment variables, runs each chosen
 * scenario against an in-process test server, and prints a Markdown report, optionally also
 * written to a file. Each scenario builds one or more Sections with one Series per tool, and a
 * Series collects per-run times, CPU, memory, load and errors. The measured side runs through
 * run_tessavon as a child of this same executable, given "side" and a JSON job file, while peer
 * tools such as curl and aria2c run through run_peer. alternate interleaves the tools run by run.
 * render turns the collected sections and an optional callgrind count into the report, either once
 * all scenarios have run or once one has thrown.
 */
#include "driver.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_server.hpp"
#include "core_split.hpp"
#include "datagram_relay.hpp"
#include "delay_relay.hpp"
#include "far_side_cpu.hpp"
#include "kill_queue.hpp"
#include "kill_restart.hpp"
#include "process.hpp"
#include "scenarios.hpp"
#include "support/test_content.hpp"

namespace tessavon::bench {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Sizes in the report are binary: MiB multiplies into byte counts, and GiB is a double so that CPU
// per GiB divides without truncation.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Reads a decimal count from the environment. Unset or empty gives `fallback`, text that is not a
// number parses as 0 ("abc" gives 0), and leading digits are kept ("12x" gives 12).
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

// Unset and empty both give `fallback`, so an empty variable can never select an empty value.
std::string env_text(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The run's settings, filled once by driver_main from the environment and read by every scenario;
// driver_main overwrites the defaults here.
struct Config {
  std::uint64_t size_mib = 2048;
  unsigned runs = 3;
  unsigned small_count = 500;
  std::uint64_t small_kib = 64;
  std::uint64_t proto_mib = 256;
  double idle_s = 5;
  // Names of the scenarios to run, already checked against the scenario table by wanted_scenarios.
  std::set<std::string> scenarios;
  std::string results;  // RESULTS.md to write; empty: print only
  // A folder for this process's scratch files, emptied at start and removed at the end by
  // driver_main.
  fs::path work;
  // Folder of the peer shell scripts: the curl loops and the chunked resumable upload.
  fs::path peers;
  // Path of this executable, run again with the argument "side" to host the measured side.
  std::string self;
  CoreSplit cores;  // BENCH_SERVER_CPUS: where the test server runs apart from the measured

  bool wants(const std::string& s) const { return scenarios.contains(s); }
  // Example: 2048 MiB is 2147483648 bytes.
  std::uint64_t size_bytes() const { return size_mib * kMiB; }
};

// One tool's runs in one scenario.
struct Series {
  std::string name;
  std::string command;  // as shown in the report
  // Seconds per successful run. For the Tessavon side this is its own reported transfer time; for
  // peers it is the whole process wall time. The rate and ratio columns use these values.
  std::vector<double> secs;
  // CPU seconds per successful run, as reported by the side process for Tessavon and as measured
  // on the child process for peers.
  std::vector<double> cpu_s;
  std::vector<double> rss_mib;  // Tessavon side only
  std::vector<double> wall_s;   // Tessavon side: the whole process, start-up included
  // One entry per failed run; render shows the count and the first message.
  std::vector<std::string> errors;
  // The 1-minute load average as each run started: the machine is shared.
  std::vector<std::string> loads;
  // What the Tessavon side's downloads went over ("H2", "H3/QUIC", ...).
  std::set<std::string> protocols;
  // Marks series whose runs come from run_tessavon. render takes the first such series as the
  // reference for ratios and gives these series the memory and CPU table.
  bool tessavon = false;
};

// One heading of the report. With an empty unit the timing table is left out, and only the notes
// carry the results.
struct Section {
  std::string title;
  std::string what;
  std::string unit;   // "MiB/s" or "files/s"
  double amount = 0;  // MiB or files per run
  double gib = 0;     // GiB moved per run, for CPU per GiB
  std::vector<Series> series;
  std::vector<std::string> notes;
};

// Takes the middle of a sorted copy, and averages the two middle values for even counts: {3, 1, 2}
// gives 2, {4, 1, 3, 2} gives 2.5. An empty vector gives 0, which render treats as no data and
// prints as "-".
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Returns the 1, 5 and 15 minute averages, the first three fields of /proc/loadavg, joined by
// single spaces.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Keeps the text before the first space, which is the 1-minute figure.
std::string load_one_minute() {
  const std::string all = load_average();
  return all.substr(0, all.find(' '));
}

// Flushes after each line so progress shows at once, even when stdout is a pipe.
void log_line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// A folder under the work folder, emptied now and removed when it goes.
struct ScratchDir {
  // Removes any leftovers first, so a file from an earlier run or an aborted benchmark can never
  // pass a size or count check.
  explicit ScratchDir(fs::path p) : path(std::move(p)) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  // Uses the error_code overload so that a failed removal throws nothing from a destructor.
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Writes `size` bytes of generated content in 4 MiB blocks, seeding each block with `seed` plus
// its offset, so the content depends on the position in the file. A 10 MiB file is written as
// blocks of 4, 4 and 2 MiB.
void write_test_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(4 * kMiB);
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    testing::fill_test_content(seed + at, std::span<char>(block.data(), n));
    out.write(block.data(), static_cast<std::streamsize>(n));
    at += n;
  }
  // Closed first so all buffered bytes reach the kernel before fsync.
  out.close();
  // On disk before the first run, so no run competes with its write-back.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A missing or unreadable file counts as 0 bytes, so a size check fails instead of throwing.
std::uint64_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Counts regular files directly in `dir`; subfolders and their contents are not counted.
std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) ++n;
  return n;
}

// Runs the Tessavon side on `job` and records it into `s`.
Json run_tessavon(const Config& cfg, Series& s, Json job, const BenchServer& server,
                  const std::vector<std::string>& wrapper = {}) {
  // A job may name its own base (a relay in front of the server).
  if (!job.contains("base")) job["base"] = server.base_url();
  // BENCH_TESSAVON_SETTINGS ('{"verifyDownloadMd5": false}') overrides settings of every run,
  // to see what one feature costs.
  const Json extra = Json::parse(env_text("BENCH_TESSAVON_SETTINGS", "{}"), nullptr, false);
  // Settings merge per key: a setting named both in the job and in the variable takes the
  // variable's value. Text that is not a JSON object is ignored.
  if (extra.is_object())
    for (const auto& [k, v] : extra.items()) job["settings"][k] = v;
  // Every job carries the token the test server accepts, overwriting any token the job named.
  job["token"] = kBenchToken;
  // The job travels as a file named on the command line, and the file is removed once the side
  // exits.
  const fs::path job_file = cfg.work / "side-job.json";
  {
    std::ofstream out(job_file);
    out << job.dump();
  }
  // An explicit wrapper, as callgrind passes for valgrind, takes precedence over
  // BENCH_SIDE_WRAPPER. The command becomes the wrapper words, then this executable, "side" and
  // the job file.
  std::vector<std::string> argv = wrapper;
  // BENCH_SIDE_WRAPPER (e.g. "perf record -g -o /tmp/side.perf") profiles the side.
  if (argv.empty()) {
    std::istringstream words(env_text("BENCH_SIDE_WRAPPER", ""));
    for (std::string w; words >> w;) argv.push_back(w);
  }
  argv.insert(argv.end(), {cfg.self, "side", job_file.string()});
  std::map<std::string, std::string> env;
  // A TLS test server has a root CA, and the side trusts it through SSL_CERT_FILE.
  if (!server.root_ca().empty()) env["SSL_CERT_FILE"] = server.root_ca();
  // The load is recorded before the run so the report can show what each run competed with.
  s.loads.push_back(load_one_minute());
  ProcessResult p = run_measured(cfg.cores, argv, env);
  fs::remove(job_file);
  Json out;
  // The answer is parsed from the last '{' in the side's standard output to the end. Output that
  // yields no JSON object becomes a failure answer with its own error text.
  const auto line_start = p.out.rfind('{');
  if (line_start != std::string::npos) out = Json::parse(p.out.substr(line_start), nullptr, false);
  if (!out.is_object()) out = Json{{"ok", false}, {"error", "no answer from the side process"}};
  // A run fails when the answer lacks ok: true or the exit code is non-zero. The error text comes
  // from the answer if it has one, else from the exit code, and nothing else is recorded for that
  // run.
  if (!out.value("ok", false) || p.exit_code != 0) {
    s.errors.push_back(out.value("error", fmt::format("side exited with {}", p.exit_code)));
    log_line(fmt::format("    {}: FAILED: {}", s.name, s.errors.back()));
    return out;
  }
  // Only jobs that move data report transfer_s (the idle job does not), so secs and wall_s stay
  // paired run by run.
  if (out.contains("transfer_s")) {
    s.secs.push_back(out["transfer_s"].get<double>());
    s.wall_s.push_back(p.wall_s);
  }
  s.cpu_s.push_back(out.value("cpu_s", 0.0));
  // vmhwm_kib is the peak resident size in KiB; 524288 KiB is recorded as 512.0 MiB.
  s.rss_mib.push_back(static_cast<double>(out.value("vmhwm_kib", 0L)) / 1024.0);
  // Protocol names go into a set, so the report lists each one once across all runs.
  if (out.contains("protocols") && out["protocols"].is_array())
    for (const auto& name : out["protocols"]) s.protocols.insert(name.get<std::string>());
  log_line(fmt::format("    {}: {:.3f} s (process {:.3f} s), CPU {:.2f} s, peak RSS {:.1f} MiB",
                       s.name, out.value("transfer_s", 0.0), p.wall_s, s.cpu_s.back(),
                       s.rss_mib.back()));
  return out;
}

// Runs a peer and records it into `s` when `check` passes after it.
void run_peer(const Config& cfg, Series& s, const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env, const std::function<bool()>& check) {
  // Records the load before the run, as run_tessavon does.
  s.loads.push_back(load_one_minute());
  ProcessResult p = run_measured(cfg.cores, argv, env);
  // `check` runs only after a zero exit. The error reads "exit 7" for a failing exit, and "exit 0,
  // bad result" when the process succeeded but its output did not pass.
  if (p.exit_code != 0 || !check()) {
    s.errors.push_back(
        fmt::format("exit {}{}", p.exit_code, p.exit_code == 0 ? ", bad result" : ""));
    log_line(fmt::format("    {}: FAILED: {}", s.name, s.errors.back()));
    return;
  }
  // A peer's time is its whole process wall time, start-up included.
  s.secs.push_back(p.wall_s);
  s.cpu_s.push_back(p.cpu_s);
  log_line(fmt::format("    {}: {:.3f} s, CPU {:.2f} s", s.name, p.wall_s, p.cpu_s));
}

// Runs `steps` runs times, rotating which one goes first.
void alternate(const Config& cfg, const std::vector<std::function<void()>>& steps) {
  // Each run starts with a different step, so no tool always goes first. With 3 steps, run 1 goes
  // 0, 1, 2; run 2 goes 1, 2, 0; run 3 goes 2, 0, 1.
  for (unsigned r = 0; r < cfg.runs; ++r) {
    log_line(fmt::format("  run {}/{} (load {})", r + 1, cfg.runs, load_average()));
    for (std::size_t k = 0; k < steps.size(); ++k) steps[(r + k) % steps.size()]();
  }
}

// Peer scripts read the bearer token from BENCH_TOKEN instead of the command line.
std::map<std::string, std::string> token_env() {
  return {{"BENCH_TOKEN", kBenchToken}};
}

// An item as the interface sends it from a listing: with Drive's MD5 and
// SHA-256 (the SHA-256 is what the download is checked with).
Json download_item(BenchServer& server, const std::string& id, const std::string& name,
                   std::uint64_t size) {
  // Both checksums are asked of the same server for the same id, so the side checks against what
  // that server holds.
  return Json{{"fileId", id},
              {"name", name},
              {"size", size},
              {"mimeType", "application/octet-stream"},
              {"isFolder", false},
              {"md5Checksum", server.md5_of(id)},
              {"sha256Checksum", server.sha256_of(id)}};
}

// ---- Scenario 1: one big download ----
Section download_big(const Config& cfg) {
  // The amount in MiB and the GiB moved feed the rate and CPU-per-GiB columns: 2048 MiB gives 2.0
  // GiB.
  Section sec{"Download of one file",
              fmt::format("one {} MiB file, plain HTTP on loopback", cfg.size_mib), "MiB/s",
              static_cast<double>(cfg.size_mib), static_cast<double>(cfg.size_bytes()) / kGiB};
  log_line("== " + sec.title + ": " + sec.what);
  // One server holds the file for every run of every tool, so all tools fetch the same bytes.
  BenchServer server;
  const std::string folder = server.add_folder("bench-download");
  const std::string id = server.add_file(folder, "big.bin", cfg.size_bytes(), 0);
  const std::string url = server.base_url() + "/drive/v3/files/" + id + "?alt=media";
  const std::string auth = std::string("Authorization: Bearer ") + kBenchToken;

  Series tv{"Tessavon, 8 streams",
            "enqueue_downloads, downloadStreams 8 (SHA-256 check, checkpoints, fsync)"};
  tv.tessavon = true;
  Series aria{"aria2c -x8 -s8",
              "aria2c -x8 -s8 --header 'Authorization: Bearer $T' -d DIR -o big.bin URL"};
  Series curl{"curl, one stream", "curl -sS -f -H 'Authorization: Bearer $T' -o FILE URL"};
  // The check's own limit: the hash of the finished file alone, one core,
  // from the page cache (the file curl just wrote). OpenSSL, like the nettle
  // Tessavon hashes with, uses the CPU's SHA instructions; coreutils'
  // sha256sum does not, and would make a limit far below the real one.
  Series limit{"limit: SHA-256 of the file (OpenSSL)",
               "openssl dgst -sha256 FILE (after curl wrote it)"};
  // All tools write into the same folder name. Each step's ScratchDir empties it before the step
  // and removes it after, so no tool sees another's file.
  const fs::path dir = cfg.work / "download";
  alternate(
      cfg,
      {
          [&] {
            ScratchDir d(dir);
            run_tessavon(
                cfg, tv,
                Json{{"downloads",
                      Json::array({download_item(server, id, "big.bin", cfg.size_bytes())})},
                     {"target_dir", d.path.string()},
                     {"settings", {{"downloadStreams", 8}}}},
                server);
            // The side can report success without the file. A wrong size is recorded only while
            // the series has no error yet, so a run whose side already failed adds no second
            // entry.
            if (file_size_or_zero(d.path / "big.bin") != cfg.size_bytes() && tv.errors.empty())
              tv.errors.push_back("file missing after completion");
          },
          [&] {
            ScratchDir d(dir);
            run_peer(cfg, aria,
                     {"aria2c", "-x8", "-s8", "-q", "--allow-overwrite=true",
                      "--auto-file-renaming=false", "--header=" + auth, "-d", d.path.string(), "-o",
                      "big.bin", url},
                     {}, [&] { return file_size_or_zero(d.path / "big.bin") == cfg.size_bytes(); });
          },
          [&] {
            ScratchDir d(dir);
            run_peer(cfg, curl,
                     {"curl", "-sS", "-f", "-H", auth, "-o", (d.path / "big.bin").string(), url},
                     {}, [&] { return file_size_or_zero(d.path / "big.bin") == cfg.size_bytes(); });
            // Runs right after curl inside the same step, while curl's file is still in the
            // folder. Its check always passes, since only its time matters.
            run_peer(cfg, limit, {"openssl", "dgst", "-sha256", (d.path / "big.bin").string()}, {},
                     [] { return true; });
          },
      });
  // The order here is the row order of the report.
  sec.series = {std::move(tv), std::move(aria), std::move(curl), std::move(limit)};
  return sec;
}

// ---- Scenario 2: one big upload ----
// With `sink`, every tool uploads to the same streaming sink (ResumableSink
// and /upload-sink hash the bytes as they arrive and keep none), so the
// server costs the same in every run. Without it the resumable uploads go to
// the in-memory test Drive, which stores the file and hashes it at the end.
Section upload_big(const Config& cfg, bool sink) {
  Section sec{
      sink ? "Upload of one file" : "Upload of one file, stored by the test Drive",
      fmt::format("one {} MiB file, plain HTTP on loopback, resumable protocol{}", cfg.size_mib,
                  sink ? ", into a sink that hashes the bytes as they stream"
                       : ", into the in-memory test Drive (stores the file, hashes it "
                         "after the last byte)"),
      "MiB/s", static_cast<double>(cfg.size_mib), static_cast<double>(cfg.size_bytes()) / kGiB};
  log_line("== " + sec.title + ": " + sec.what);
  const fs::path src = cfg.work / "upload-src" / "big-upload.bin";
  // The source folder lives for the whole scenario and is removed when the function returns.
  ScratchDir src_dir(src.parent_path());
  // Written once and synced, so no run pays for its write-back.
  write_test_file(src, cfg.size_bytes(), 7);
  // md5sum's output starts with the hex digest followed by a space. The sink must report this
  // digest for a run to pass, and the wall time feeds the closing note.
  const ProcessResult md5 = run_measured(cfg.cores, {"md5sum", src.string()});
  const std::string expected_md5 = md5.out.substr(0, md5.out.find(' '));

  Series tv{"Tessavon, default settings", "enqueue_uploads (adaptive chunks from 32 MiB)"};
  tv.tessavon = true;
  Series script{"curl, 32 MiB chunks",
                "bench/peers/curl_resumable_upload.sh (one curl per chunk, dd reads the chunk)"};
  Series limit{"limit: one stream + MD5",
               "curl -T FILE BASE/upload-sink (one PUT; the server MD5s every byte)"};
  // A counter shared by the Tessavon and script steps, so each run gets a new folder: up-1, up-2
  // and so on across both tools.
  unsigned n = 0;
  // The sink serves every run; the test Drive is fresh per run, since a
  // stored upload is gigabytes of memory.
  std::unique_ptr<BenchServer> shared;
  if (sink) shared = std::make_unique<BenchServer>(false, true);
  // Returns a fresh test Drive per run without the sink, and null with it. Each step binds
  // `server` to whichever exists, and a fresh server is destroyed when its step ends.
  auto server_for_run = [&]() -> std::unique_ptr<BenchServer> {
    return sink ? nullptr : std::make_unique<BenchServer>();
  };
  // With the sink, a run passes when the newest finished upload has the full size and md5sum's
  // digest; the sink is shared, so only its last entry belongs to the run just made. Without the
  // sink, the run's folder must hold exactly one file of the full size.
  auto check_upload = [&](BenchServer& server, const std::string& folder) {
    if (sink) {
      const auto done = server.sink()->finished();
      return !done.empty() && done.back().size == cfg.size_bytes() &&
             done.back().md5 == expected_md5;
    }
    const auto [files, bytes] = server.folder_contents(folder);
    return files == 1 && bytes == cfg.size_bytes();
  };
  alternate(cfg,
            {
                [&] {
                  auto own = server_for_run();
                  BenchServer& server = sink ? *shared : *own;
                  const std::string folder = server.add_folder(fmt::format("up-{}", ++n));
                  run_tessavon(cfg, tv,
                               Json{{"uploads", Json::array({src.string()})}, {"parent", folder}},
                               server);
                  if (!check_upload(server, folder) && tv.errors.empty())
                    tv.errors.push_back("upload not stored");
                },
                [&] {
                  auto own = server_for_run();
                  BenchServer& server = sink ? *shared : *own;
                  const std::string folder = server.add_folder(fmt::format("up-{}", ++n));
                  run_peer(
                      cfg, script,
                      {"bash", (cfg.peers / "curl_resumable_upload.sh").string(), server.base_url(),
                       src.string(), folder, "big-upload.bin", std::to_string(32 * kMiB)},
                      token_env(), [&] { return check_upload(server, folder); });
                },
                [&] {
                  auto own = server_for_run();
                  BenchServer& server = sink ? *shared : *own;
                  // The limit run sends the file in one PUT. The empty Expect header stops curl
                  // from waiting for a 100 Continue reply first.
                  run_peer(cfg, limit,
                           {"curl", "-sS", "-f", "-T", src.string(), "-H", "Expect:", "-o",
                            "/dev/null", server.base_url() + "/upload-sink"},
                           {}, [] { return true; });
                },
            });
  // Example: 2048 MiB hashed in 4.00 s prints 512 MiB/s.
  sec.notes.push_back(fmt::format("md5sum of the file alone: {:.2f} s ({:.0f} MiB/s, one core).",
                                  md5.wall_s, static_cast<double>(cfg.size_mib) / md5.wall_s));
  sec.series = {std::move(tv), std::move(script), std::move(limit)};
  return sec;
}

// ---- Scenario 3: many small files, up and down ----
std::vector<Section> small_files(const Config& cfg) {
  // KiB to bytes: 64 KiB is 65536 bytes.
  const std::uint64_t size = cfg.small_kib * 1024;
  const std::string what =
      fmt::format("{} files of {} KiB, plain HTTP on loopback", cfg.small_count, cfg.small_kib);
  // Both sections count files, not MiB. 500 files of 64 KiB move 32768000 bytes, about 0.031 GiB
  // per run.
  Section up{"Small files up", what, "files/s", static_cast<double>(cfg.small_count),
             static_cast<double>(cfg.small_count * size) / kGiB};
  Section down{"Small files down", what, "files/s", static_cast<double>(cfg.small_count),
               static_cast<double>(cfg.small_count * size) / kGiB};
  log_line("== Small files: " + what);
  // One server serves both halves; the upload folders and the download folder are separate.
  BenchServer server;

  ScratchDir src(cfg.work / "small-src");
  std::vector<std::string> paths;
  for (unsigned i = 0; i < cfg.small_count; ++i) {
    const fs::path p = src.path / fmt::format("small-{:05}.bin", i);
    // Seeds grow by the file size: with 64 KiB files they are 0, 65536, 131072 and so on.
    write_test_file(p, size, i * size);
    paths.push_back(p.string());
  }
  Series tv_up{"Tessavon, default settings", "enqueue_uploads of the files (multipart each)"};
  tv_up.tessavon = true;
  Series curl_up{"curl in a loop",
                 "bench/peers/curl_small_uploads.sh (one multipart curl per file)"};
  unsigned n = 0;
  // A run passes only when its own folder holds all the files and their full total size. A fresh
  // folder per run keeps earlier runs' files out of the count.
  auto check_up = [&](const std::string& folder) {
    const auto [files, bytes] = server.folder_contents(folder);
    return files == cfg.small_count && bytes == cfg.small_count * size;
  };
  log_line(" -- up");
  alternate(cfg,
            {
                [&] {
                  const std::string folder = server.add_folder(fmt::format("small-up-{}", ++n));
                  run_tessavon(cfg, tv_up, Json{{"uploads", paths}, {"parent", folder}}, server);
                  if (!check_up(folder) && tv_up.errors.empty())
                    tv_up.errors.push_back("files not stored");
                },
                [&] {
                  const std::string folder = server.add_folder(fmt::format("small-up-{}", ++n));
                  std::vector<std::string> argv{"bash",
                                                (cfg.peers / "curl_small_uploads.sh").string(),
                                                server.base_url(), folder};
                  // Every file path goes on the script's command line, after the base URL and the
                  // folder.
                  argv.insert(argv.end(), paths.begin(), paths.end());
                  run_peer(cfg, curl_up, argv, token_env(), [&] { return check_up(folder); });
                },
            });
  up.series = {std::move(tv_up), std::move(curl_up)};

  // The download files are created after the upload runs, in their own folder, with seeds starting
  // at 1000000.
  const std::string folder = server.add_folder("small-down");
  Json items = Json::array();
  // The id list, one id per line, is written for the curl loop and removed after the runs.
  const fs::path ids_file = cfg.work / "small-ids.txt";
  {
    std::ofstream ids(ids_file);
    for (unsigned i = 0; i < cfg.small_count; ++i) {
      const std::string name = fmt::format("small-{:05}.bin", i);
      const std::string id = server.add_file(folder, name, size, 1'000'000 + i * size);
      items.push_back(download_item(server, id, name, size));
      ids << id << "\n";
    }
  }
  Series tv_down{"Tessavon, default settings", "enqueue_downloads of the files"};
  tv_down.tessavon = true;
  Series curl_down{"curl in a loop", "bench/peers/curl_small_downloads.sh (one curl per file)"};
  const fs::path dir = cfg.work / "small-down";
  log_line(" -- down");
  alternate(cfg,
            {
                [&] {
                  ScratchDir d(dir);
                  run_tessavon(cfg, tv_down,
                               Json{{"downloads", items}, {"target_dir", d.path.string()}}, server);
                  // Only the number of files is checked, not their sizes.
                  if (count_files(d.path) != cfg.small_count && tv_down.errors.empty())
                    tv_down.errors.push_back("files missing");
                },
                [&] {
                  ScratchDir d(dir);
                  run_peer(cfg, curl_down,
                           {"bash", (cfg.peers / "curl_small_downloads.sh").string(),
                            server.base_url(), d.path.string(), ids_file.string()},
                           token_env(), [&] { return count_files(d.path) == cfg.small_count; });
                },
            });
  fs::remove(ids_file);
  down.series = {std::move(tv_down), std::move(curl_down)};
  return {std::move(up), std::move(down)};
}

// ---- Scenario 4: 16 transfers at once ----
Section sixteen_at_once(const Config& cfg) {
  // Each of the 16 files is a sixteenth of the configured size, but at least 1 MiB. 2048 MiB gives
  // 128 MiB each; 8 MiB would give 0.5 MiB, which is raised to 1 MiB.
  const std::uint64_t each = std::max<std::uint64_t>(cfg.size_bytes() / 16, kMiB);
  Section sec{"16 transfers at once",
              fmt::format("8 downloads and 8 uploads of {} MiB each, maxConcurrentDownloads 8, "
                          "maxConcurrentUploads 8, 8 streams per download",
                          each / kMiB),
              "MiB/s", static_cast<double>(16 * each) / kMiB,
              static_cast<double>(16 * each) / kGiB};
  log_line("== " + sec.title + ": " + sec.what);
  ScratchDir src(cfg.work / "mixed-src");
  std::vector<std::string> paths;
  // Upload sources use seeds 100 to 107, and download files use 200 to 207.
  for (unsigned i = 0; i < 8; ++i) {
    const fs::path p = src.path / fmt::format("mixed-up-{}.bin", i);
    write_test_file(p, each, 100 + i);
    paths.push_back(p.string());
  }
  Series tv{"Tessavon", "enqueue_downloads + enqueue_uploads in one engine"};
  tv.tessavon = true;
  // Only the Tessavon side runs here, so the runs loop directly instead of alternating. Each run
  // gets a fresh server, destroyed at the end of its iteration.
  for (unsigned r = 0; r < cfg.runs; ++r) {
    log_line(fmt::format("  run {}/{} (load {})", r + 1, cfg.runs, load_average()));
    BenchServer server;
    const std::string down_folder = server.add_folder("mixed-down");
    const std::string up_folder = server.add_folder("mixed-up");
    Json items = Json::array();
    for (unsigned i = 0; i < 8; ++i) {
      const std::string name = fmt::format("mixed-down-{}.bin", i);
      const std::string id = server.add_file(down_folder, name, each, 200 + i);
      items.push_back(download_item(server, id, name, each));
    }
    ScratchDir d(cfg.work / "mixed-down");
    // Downloads and uploads go in one job, so one side process runs all 16 transfers together.
    run_tessavon(cfg, tv,
                 Json{{"downloads", items},
                      {"target_dir", d.path.string()},
                      {"uploads", paths},
                      {"parent", up_folder},
                      {"settings", {{"maxConcurrentDownloads", 8}, {"maxConcurrentUploads", 8}}}},
                 server);
  }
  sec.series = {std::move(tv)};
  return sec;
}

// ---- Idle engine ----
std::string fmt_list(const std::vector<double>& v, const char* f);

// ---- A long link: 20 ms each way through a delaying relay ----
Section long_link(const Config& cfg) {
  // BENCH_LONG_MIB, BENCH_LONG_CAP_MIB and BENCH_LONG_DELAY_MS set the file size, the
  // per-direction cap (0 means none) and the one-way delay.
  const std::uint64_t mib = env_number("BENCH_LONG_MIB", 256);
  const std::uint64_t cap_mib = env_number("BENCH_LONG_CAP_MIB", 0);
  const std::uint64_t delay_ms = env_number("BENCH_LONG_DELAY_MS", 20);
  // BENCH_LONG_LOSS_PCT ("0.5"): the share of datagrams the UDP relay loses
  // each way (the TCP relay loses nothing: TCP would hide it as a delay).
  const double loss_pct = std::strtod(env_text("BENCH_LONG_LOSS_PCT", "0").c_str(), nullptr);
  // The round trip in the description is twice the one-way delay: 20 ms gives 40 ms.
  Section sec{
      "Download over a long link",
      fmt::format("one {} MiB file through a relay that holds each direction's bytes {} "
                  "ms ({} ms round trip){}, plain HTTP, and HTTP/2 and HTTP/3 through Caddy "
                  "(HTTP/3: a UDP relay holding each datagram as long, {} % of datagrams lost "
                  "each way)",
                  mib, delay_ms, 2 * delay_ms,
                  cap_mib ? fmt::format(", each direction capped at {} MiB/s", cap_mib)
                          : std::string(", no rate cap"),
                  loss_pct),
      "MiB/s", static_cast<double>(mib), static_cast<double>(mib * kMiB) / kGiB};
  log_line("== " + sec.title + ": " + sec.what);
  const std::uint64_t size = mib * kMiB;
  const auto delay = std::chrono::milliseconds(delay_ms);
  BenchServer plain;
  const std::string id = plain.add_file(plain.add_folder("long"), "long.bin", size, 13);
  // The relay listens on its own free port and forwards to the plain server. The cap is passed in
  // bytes per second, so a cap of 0 MiB stays 0, which means no cap.
  DelayRelay relay(plain.server.port(), delay, cap_mib * kMiB);
  // Peers fetch through the relay's URL; the side gets the same address as the job's base.
  const std::string url = relay.base_url() + "/drive/v3/files/" + id + "?alt=media";
  const std::string auth = std::string("Authorization: Bearer ") + kBenchToken;
  Series tv{"Tessavon HTTP/1.1, 8 streams", "plain HTTP through the relay, downloadStreams 8"};
  tv.tessavon = true;
  Series aria{"aria2c -x8 -s8", "aria2c -x8 -s8 through the relay"};
  Series curl{"curl, one stream", "curl through the relay"};
  const fs::path dir = cfg.work / "long";
  // How busy the far side's cores were during each Tessavon run. With a
  // split, this thread runs on them (the measured children are moved off).
  cpu_set_t far_cpus;
  // Far-side load is measured only with an active core split and when this thread's CPU set can be
  // read. Otherwise far_busy stays empty and its note is left out.
  const bool far_known =
      cfg.cores.active() && sched_getaffinity(0, sizeof far_cpus, &far_cpus) == 0;
  std::map<std::string, std::vector<double>> far_busy;
  // Wraps run_tessavon with tick counts of the far cores before and after. The second read is
  // skipped when the first failed, and a share is stored under the series name only when both
  // reads gave a value.
  auto run_tessavon_far = [&](Series& s, Json job, const BenchServer& server) {
    const auto before = far_known ? cpu_ticks_now(far_cpus) : std::nullopt;
    run_tessavon(cfg, s, std::move(job), server);
    const auto after = before ? cpu_ticks_now(far_cpus) : std::nullopt;
    if (before && after) far_busy[s.name].push_back(busy_share(*before, *after));
  };
  // Steps are kept in a vector so the HTTP/2 and HTTP/3 steps can be appended only when their
  // servers and relays could be set up.
  std::vector<std::function<void()>> steps = {
      [&] {
        ScratchDir d(dir);
        run_tessavon_far(
            tv,
            Json{{"base", relay.base_url()},
                 {"downloads", Json::array({download_item(plain, id, "long.bin", size)})},
                 {"target_dir", d.path.string()},
                 {"settings", {{"downloadStreams", 8}}}},
            plain);
      },
      [&] {
        ScratchDir d(dir);
        run_peer(
            cfg, aria,
            {"aria2c", "-x8", "-s8", "-q", "--allow-overwrite=true", "--auto-file-renaming=false",
             "--header=" + auth, "-d", d.path.string(), "-o", "long.bin", url},
            {}, [&] { return file_size_or_zero(d.path / "long.bin") == size; });
      },
      [&] {
        ScratchDir d(dir);
        run_peer(cfg, curl,
                 {"curl", "-sS", "-f", "-H", auth, "-o", (d.path / "long.bin").string(), url}, {},
                 [&] { return file_size_or_zero(d.path / "long.bin") == size; });
      },
  };
  // HTTP/2 through Caddy, the relay in front of Caddy's TCP port.
  std::unique_ptr<BenchServer> tls;
  std::unique_ptr<DelayRelay> tls_relay;
  std::unique_ptr<DatagramRelay> udp_relay;
  std::string tls_id;
  Series h2{"Tessavon HTTP/2, 8 streams", "through Caddy, the relay in front of its TCP port"};
  Series h3{"Tessavon HTTP/3, 8 streams",
            "through Caddy, the UDP relay in front of its QUIC port (same port number as the "
            "TCP relay), enableHttp3 on"};
  h2.tessavon = h3.tessavon = true;
  // Without Caddy only the three plain steps run, and a note says HTTP/2 was skipped.
  if (testing::CaddyFront::available()) {
    tls = std::make_unique<BenchServer>(true);
    tls_id = tls->add_file(tls->add_folder("long"), "long.bin", size, 13);
    const std::string base = tls->base_url();
    const int caddy_port = std::stoi(base.substr(base.rfind(':') + 1));
    tls_relay = std::make_unique<DelayRelay>(caddy_port, delay, cap_mib * kMiB);
    // Steps capture by reference; tls, tls_relay, tls_id and the series live until alternate
    // returns below.
    steps.push_back([&] {
      ScratchDir d(dir);
      run_tessavon_far(
          h2,
          Json{{"base", fmt::format("https://localhost:{}", tls_relay->port())},
               {"downloads", Json::array({download_item(*tls, tls_id, "long.bin", size)})},
               {"target_dir", d.path.string()},
               {"settings", {{"downloadStreams", 8}, {"enableHttp3", false}}}},
          *tls);
    });
    try {
      // BENCH_LONG_LOSS_PCT is a percentage, so 0.5 becomes a loss of 0.005.
      udp_relay = std::make_unique<DatagramRelay>(
          DatagramRelay::Options{.upstream_port = caddy_port,
                                 .port = tls_relay->port(),
                                 .one_way_delay = delay,
                                 .loss = loss_pct / 100.0,
                                 .bytes_per_second = cap_mib * kMiB});
      steps.push_back([&] {
        ScratchDir d(dir);
        run_tessavon_far(
            h3,
            Json{{"base", fmt::format("https://localhost:{}", tls_relay->port())},
                 {"downloads", Json::array({download_item(*tls, tls_id, "long.bin", size)})},
                 {"target_dir", d.path.string()},
                 {"settings", {{"downloadStreams", 8}, {"enableHttp3", true}}}},
            *tls);
      });
    } catch (const std::exception& e) {
      sec.notes.push_back(std::string("HTTP/3 skipped: ") + e.what());
    }
  } else {
    sec.notes.push_back("caddy not found: HTTP/2 skipped");
  }
  alternate(cfg, steps);
  if (!far_busy.empty()) {
    std::string shares;
    // Shares are printed in this fixed order, and only for series that have measurements. The
    // pointers are taken before the series are moved into the section below.
    for (const Series* series : {&tv, &h2, &h3}) {
      const auto found = far_busy.find(series->name);
      if (found == far_busy.end()) continue;
      std::vector<double> percent;
      // The shares are fractions of the far cores; 0.42 and 0.97 print as "42, 97 %".
      for (double share : found->second) percent.push_back(100.0 * share);
      shares += fmt::format("{}{}: {} %", shares.empty() ? "" : "; ", series->name,
                            fmt_list(percent, "{:.0f}"));
    }
    sec.notes.push_back(fmt::format(
        "Far side (relays, test server, Caddy) busy during each Tessavon run, as a share of "
        "its cores: {}. A run whose far side is near 100 % measures the far side, not Tessavon.",
        shares));
  }
  // HTTP/2 and HTTP/3 rows are added only when their setup succeeded, so a skipped protocol leaves
  // no empty row.
  sec.series = {std::move(tv), std::move(aria), std::move(curl)};
  if (tls) sec.series.push_back(std::move(h2));
  if (udp_relay) {
    sec.series.push_back(std::move(h3));
    // The relay counters cover every run together, since one relay served them all.
    const auto up = udp_relay->to_server();
    const auto down = udp_relay->to_client();
    sec.notes.push_back(fmt::format(
        "UDP relay, all runs: towards Caddy {} datagrams passed, {} lost, {} dropped by a full "
        "queue; towards Tessavon {} passed, {} lost, {} dropped by a full queue.",
        up.passed, up.lost, up.overflowed, down.passed, down.lost, down.overflowed));
  }
  return sec;
}

// ---- Kill and restart: what a crash costs ----
Section kill_restart_section(const Config& cfg) {
  // BENCH_KILL_MIB sets the file size and BENCH_KILLS the kill count passed to kill_restart.
  const std::uint64_t mib = env_number("BENCH_KILL_MIB", 1024);
  const auto kills = static_cast<unsigned>(env_number("BENCH_KILLS", 10));
  // An empty unit and zero amounts mean this section has no timing table; its results are notes.
  Section sec{"Kill and restart",
              fmt::format("one {} MiB download, 8 streams, its process killed with SIGKILL {} "
                          "times and started again on the same data folder",
                          mib, kills),
              "", 0, 0};
  log_line("== " + sec.title + ": " + sec.what);
  KillRestartOptions options{cfg.self, cfg.work, mib * kMiB, kills, cfg.runs, 8, cfg.cores, {}};
  // The wrapper comes from BENCH_SIDE_WRAPPER split on whitespace, as in run_tessavon.
  std::istringstream words(env_text("BENCH_SIDE_WRAPPER", ""));
  for (std::string w; words >> w;) options.wrapper.push_back(w);
  const KillRestartResult r = kill_restart(options);
  // On error the section keeps only the failure note.
  if (!r.error.empty()) {
    sec.notes.push_back("Failed: " + r.error);
    return sec;
  }
  const double size = static_cast<double>(mib * kMiB);
  const double with_checkpoints = median(r.uninterrupted_s);
  const double without_checkpoints = median(r.without_checkpoints_s);
  // The checkpoint cost compares medians: 11.00 s with checkpoints and 10.00 s without prints
  // +10.0 %.
  sec.notes.push_back(fmt::format(
      "Uninterrupted, the same download with its checkpoints: {} s, median {:.2f} s; without "
      "them (rows saved when a body ends, one sync at the end): {} s, median {:.2f} s; the "
      "checkpoints cost {:+.1f} % of the time.",
      fmt_list(r.uninterrupted_s, "{:.2f}"), with_checkpoints,
      fmt_list(r.without_checkpoints_s, "{:.2f}"), without_checkpoints,
      100.0 * (with_checkpoints / without_checkpoints - 1.0)));
  // Example: 1100 MiB sent for a 1024 MiB file over 10 kills prints x1.074, 76.0 MiB fetched again
  // and 7.60 MiB per kill. With no kills, the per-kill figure is 0.
  sec.notes.push_back(fmt::format(
      "Killed {} times (each process lived {:.2f} s): the server sent {:.1f} MiB for the "
      "{} MiB file, x{:.3f} its size ({:.1f} MiB fetched again, {:.2f} MiB per kill); the "
      "file is {}.",
      r.kills, r.life_s, static_cast<double>(r.fetched) / kMiB, mib,
      static_cast<double>(r.fetched) / size, (static_cast<double>(r.fetched) - size) / kMiB,
      r.kills ? (static_cast<double>(r.fetched) - size) / kMiB / r.kills : 0.0,
      r.byte_exact ? "byte-exact" : "NOT byte-exact"));
  return sec;
}

// ---- Kill and restart, a mixed queue: what a crash costs small files ----
Section kill_queue_section(const Config& cfg) {
  // The counts, size range and gap range keep KillQueueOptions' defaults; only kills, seed, pacing
  // and cores are set here.
  KillQueueOptions o;
  o.self = cfg.self;
  o.work = cfg.work;
  o.kills = static_cast<unsigned>(env_number("BENCH_QUEUE_KILLS", 20));
  // The seed is passed to kill_queue and printed in the description, so a run can be repeated with
  // the same value.
  o.seed = env_number("BENCH_QUEUE_SEED", 20261216);
  // BENCH_QUEUE_PACE_KIB and BENCH_QUEUE_PACE_MS: each media body goes out
  // in pieces of that many KiB with that pause between them (a slower link;
  // 0 KiB: as fast as loopback). By default 160 KiB/s per connection, about
  // 5 MiB/s for the queue's downloads together, so that they last through
  // the 20 kills: unpaced, the queue is done after 2-10 of them.
  o.pace_piece = static_cast<std::size_t>(env_number("BENCH_QUEUE_PACE_KIB", 16) * 1024);
  o.pace_pause = std::chrono::milliseconds(env_number("BENCH_QUEUE_PACE_MS", 100));
  o.cores = cfg.cores;
  Section sec{
      "Kill and restart, a mixed queue",
      fmt::format("{} downloads and {} uploads of {}-{} MiB queued at once (default settings: 8 "
                  "streams, 6 downloads and 8 uploads at a time), the process killed with "
                  "SIGKILL {} times at moments {:.1f}-{:.1f} s apart (seed {}){}, started again "
                  "on the same data folder until the queue is done",
                  o.downloads, o.uploads, o.min_size / kMiB, o.max_size / kMiB, o.kills,
                  o.min_gap_s, o.max_gap_s, o.seed,
                  o.pace_piece ? fmt::format(", media bodies paced {} KiB per {} ms",
                                             o.pace_piece / 1024, o.pace_pause.count())
                               : std::string()),
      "", 0, 0};
  log_line("== " + sec.title + ": " + sec.what);
  const KillQueueResult r = kill_queue(o);
  // An error adds a note, but the table and totals are still written from whatever the result
  // holds.
  if (!r.error.empty()) sec.notes.push_back("Failed: " + r.error);
  std::string table =
      "| file | size (MiB) | sent or received (MiB) | / size | final content |\n"
      "|---|---|---|---|---|\n";
  std::uint64_t down_size = 0, down_moved = 0, up_size = 0, up_moved = 0;
  // Each file becomes one row and adds its size and its bytes moved to either the upload or the
  // download totals.
  for (const auto& f : r.files) {
    table += fmt::format("| {} ({}) | {:.2f} | {:.2f} | x{:.3f} | {} |\n", f.name,
                         f.upload ? "upload" : "download", static_cast<double>(f.size) / kMiB,
                         static_cast<double>(f.moved) / kMiB,
                         static_cast<double>(f.moved) / static_cast<double>(f.size),
                         f.exact ? "exact" : "NOT exact");
    (f.upload ? up_size : down_size) += f.size;
    (f.upload ? up_moved : down_moved) += f.moved;
  }
  sec.notes.push_back(table);
  // A zero total gives 0 instead of a division by zero, as when the queue holds no uploads.
  const auto ratio = [](std::uint64_t a, std::uint64_t b) {
    return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
  };
  sec.notes.push_back(fmt::format(
      "Killed {} times (lives of {} s). Downloads: the server sent {:.1f} MiB for {:.1f} MiB, "
      "**x{:.3f}**; uploads: it received {:.1f} MiB for {:.1f} MiB, **x{:.3f}**.",
      r.kills, fmt_list(r.lives_s, "{:.2f}"), static_cast<double>(down_moved) / kMiB,
      static_cast<double>(down_size) / kMiB, ratio(down_moved, down_size),
      static_cast<double>(up_moved) / kMiB, static_cast<double>(up_size) / kMiB,
      ratio(up_moved, up_size)));
  const auto mib = [](std::uint64_t b) { return static_cast<double>(b) / kMiB; };
  // The extra is what the server sent beyond the file sizes, clamped at 0: 60 MiB sent for 50 MiB
  // gives 10.0 MiB.
  sec.notes.push_back(fmt::format(
      "Where the downloads' extra {:.1f} MiB went, summed over the kills: in the partial files "
      "beyond what the rows claimed {:.1f} MiB; asked for again below what the rows claimed "
      "{:.1f} MiB; in the kernel's socket buffers at the kill {:.1f} MiB; the rest, read by "
      "the process and not yet written (its buffers), {:.1f} MiB.",
      mib(down_moved > down_size ? down_moved - down_size : 0), mib(r.loss.beyond_rows),
      mib(r.loss.below_rows), mib(r.loss.in_sockets), mib(r.loss.in_process)));
  std::string strays;
  // Joins stray file names with ", ", and "none" stands in for an empty list.
  for (const auto& name : r.strays) strays += (strays.empty() ? "" : ", ") + name;
  sec.notes.push_back(fmt::format("Other files left in the download folder: {}.",
                                  strays.empty() ? std::string("none") : strays));
  return sec;
}

// Runs the side with only idle_s in the job, so it queues nothing and reports the CPU used over
// that time. There is no transfer time, so the section has no table.
Section idle_engine(const Config& cfg) {
  Section sec{"Idle engine",
              fmt::format("engine started, nothing queued, {:.0f} s measured", cfg.idle_s), "", 0,
              0};
  log_line("== " + sec.title);
  BenchServer server;
  Series tv{"Tessavon", "TransferEngine::start() and nothing else"};
  tv.tessavon = true;
  Json out = run_tessavon(cfg, tv, Json{{"idle_s", cfg.idle_s}}, server);
  // Shown as a share of one core: 0.050 s over 5 s prints 1.00 %. A missing cpu_s prints -1.000 s
  // in the first figure and 0 in the share.
  sec.notes.push_back(fmt::format(
      "CPU time while idle: {:.3f} s over {:.0f} s ({:.2f} % of one core).",
      out.value("cpu_s", -1.0), cfg.idle_s, 100.0 * out.value("cpu_s", 0.0) / cfg.idle_s));
  sec.series = {std::move(tv)};
  return sec;
}

// ---- Per protocol, through Caddy ----
std::vector<Section> protocols(const Config& cfg) {
  const std::uint64_t bytes = cfg.proto_mib * kMiB;
  Section down{"Download per protocol (Caddy)",
               fmt::format("one {} MiB file through Caddy (TLS) on loopback", cfg.proto_mib),
               "MiB/s", static_cast<double>(cfg.proto_mib), static_cast<double>(bytes) / kGiB};
  Section up{"Upload per protocol (Caddy)",
             fmt::format("one {} MiB file through Caddy (TLS) on loopback", cfg.proto_mib), "MiB/s",
             static_cast<double>(cfg.proto_mib), static_cast<double>(bytes) / kGiB};
  log_line("== Protocols: " + down.what);
  // Without Caddy only the download section returns, carrying the skip note, and no upload section
  // appears.
  if (!testing::CaddyFront::available()) {
    down.notes.push_back("caddy not found: skipped");
    return {std::move(down)};
  }
  {
    // Download half: one TLS server serves all runs of all four tools.
    BenchServer server(true);
    const std::string folder = server.add_folder("proto-down");
    const std::string id = server.add_file(folder, "proto.bin", bytes, 3);
    const std::string url = server.base_url() + "/drive/v3/files/" + id + "?alt=media";
    const std::string auth = std::string("Authorization: Bearer ") + kBenchToken;
    Series h2{"Tessavon HTTP/2, 8 streams", "enableHttp3 off"};
    Series h3{"Tessavon HTTP/3, 8 streams", "enableHttp3 on"};
    h2.tessavon = h3.tessavon = true;
    Series c1{"curl HTTP/1.1", "curl --http1.1 --cacert CA"};
    Series c2{"curl HTTP/2", "curl --http2 --cacert CA"};
    const fs::path dir = cfg.work / "proto-down";
    // The two Tessavon steps differ only in the enableHttp3 setting.
    auto tessavon_step = [&](Series& s, bool http3) {
      ScratchDir d(dir);
      run_tessavon(cfg, s,
                   Json{{"downloads", Json::array({download_item(server, id, "proto.bin", bytes)})},
                        {"target_dir", d.path.string()},
                        {"settings", {{"downloadStreams", 8}, {"enableHttp3", http3}}}},
                   server);
    };
    // `version` is the curl flag that forces the protocol.
    auto curl_step = [&](Series& s, const char* version) {
      ScratchDir d(dir);
      run_peer(cfg, s,
               {"curl", "-sS", "-f", version, "--cacert", server.root_ca(), "-H", auth, "-o",
                (d.path / "proto.bin").string(), url},
               {}, [&] { return file_size_or_zero(d.path / "proto.bin") == bytes; });
    };
    alternate(cfg, {
                       [&] { tessavon_step(h2, false); },
                       [&] { tessavon_step(h3, true); },
                       [&] { curl_step(c1, "--http1.1"); },
                       [&] { curl_step(c2, "--http2"); },
                   });
    down.series = {std::move(h2), std::move(h3), std::move(c1), std::move(c2)};
    down.notes.push_back(
        "The curl command-line tool here links OpenSSL and has no HTTP/3. aria2c is left out: "
        "1.36 sends no server name (SNI) for \"localhost\", and Caddy ends such a handshake "
        "with an alert.");
  }
  {
    // Upload half: the source file is written once, and each run gets a fresh server and a folder
    // numbered from the shared counter.
    const fs::path src = cfg.work / "proto-src" / "proto-up.bin";
    ScratchDir src_dir(src.parent_path());
    write_test_file(src, bytes, 11);
    Series h2{"Tessavon HTTP/2", "enableHttp3 off"};
    Series h3{"Tessavon HTTP/3", "enableHttp3 on"};
    h2.tessavon = h3.tessavon = true;
    Series c2{"curl HTTP/2, 32 MiB chunks", "curl_resumable_upload.sh --http2 --cacert CA"};
    unsigned n = 0;
    auto tessavon_step = [&](Series& s, bool http3) {
      BenchServer server(true);
      const std::string folder = server.add_folder(fmt::format("proto-up-{}", ++n));
      run_tessavon(cfg, s,
                   Json{{"uploads", Json::array({src.string()})},
                        {"parent", folder},
                        {"settings", {{"enableHttp3", http3}}}},
                   server);
    };
    alternate(cfg,
              {
                  [&] { tessavon_step(h2, false); },
                  [&] { tessavon_step(h3, true); },
                  [&] {
                    BenchServer server(true);
                    const std::string folder = server.add_folder(fmt::format("proto-up-{}", ++n));
                    run_peer(cfg, c2,
                             {"bash", (cfg.peers / "curl_resumable_upload.sh").string(),
                              server.base_url(), src.string(), folder, "proto-up.bin",
                              std::to_string(32 * kMiB), "--http2", "--cacert", server.root_ca()},
                             token_env(), [&] {
                               // A run passes when its folder holds exactly one file of the full
                               // size.
                               const auto [files, size] = server.folder_contents(folder);
                               return files == 1 && size == bytes;
                             });
                  },
              });
    up.series = {std::move(h2), std::move(h3), std::move(c2)};
  }
  return {std::move(down), std::move(up)};
}

// ---- Instruction count ----
struct CallgrindResult {
  std::string what;
  std::uint64_t instructions = 0;
  std::vector<std::string> top;
  std::string error;
};

// Runs one mixed job once under callgrind, then reads the total instruction count and the top
// functions by own cost. Any failure fills `error` instead, which the report shows as not
// measured.
CallgrindResult callgrind(const Config& cfg) {
  CallgrindResult r;
  r.what =
      "one 16 MiB download (8 streams), one 16 MiB upload and 20 downloads of 64 KiB, "
      "plain HTTP, the whole side process under valgrind --tool=callgrind";
  log_line("== Instruction count: " + r.what);
  // Checks for valgrind through the shell's command -v; a non-zero exit means it is not on PATH.
  if (run_process({"sh", "-c", "command -v valgrind >/dev/null"}).exit_code != 0) {
    r.error = "valgrind not found";
    return r;
  }
  BenchServer server;
  const std::string folder = server.add_folder("cg-down");
  const std::string up_folder = server.add_folder("cg-up");
  Json items = Json::array();
  const std::string big = server.add_file(folder, "cg-big.bin", 16 * kMiB, 5);
  items.push_back(download_item(server, big, "cg-big.bin", 16 * kMiB));
  for (unsigned i = 0; i < 20; ++i) {
    const std::string name = fmt::format("cg-small-{}.bin", i);
    const std::string id = server.add_file(folder, name, 64 * 1024, 9000 + i * 65536);
    items.push_back(download_item(server, id, name, 64 * 1024));
  }
  ScratchDir src(cfg.work / "cg-src");
  write_test_file(src.path / "cg-up.bin", 16 * kMiB, 77);
  ScratchDir d(cfg.work / "cg-down");
  const fs::path out_file = cfg.work / "callgrind.out";
  // A throwaway series: run_tessavon needs one to record into, and only its errors are read.
  Series s{"callgrind", ""};
  Json answer = run_tessavon(
      cfg, s,
      Json{{"downloads", items},
           {"target_dir", d.path.string()},
           {"uploads", Json::array({(src.path / "cg-up.bin").string()})},
           {"parent", up_folder}},
      server,
      {"valgrind", "--tool=callgrind", "--quiet", "--callgrind-out-file=" + out_file.string()});
  if (!s.errors.empty()) {
    r.error = s.errors.front();
    return r;
  }
  std::ifstream in(out_file);
  std::string line;
  // Whichever of the totals: or summary: lines comes last in the file sets the count; the number
  // starts after the colon.
  while (std::getline(in, line)) {
    if (line.starts_with("totals:") || line.starts_with("summary:"))
      r.instructions = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  ProcessResult annotate = run_process({"callgrind_annotate", "--inclusive=no", out_file.string()});
  std::istringstream lines(annotate.out);
  bool in_table = false;
  // Reads callgrind_annotate's output until 12 lines are kept. Lines before the header that
  // contains file:function are skipped; after it, lines made only of spaces and dashes, including
  // empty ones, are dropped.
  while (std::getline(lines, line) && r.top.size() < 12) {
    if (line.find("file:function") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (in_table && line.find_first_not_of(" -") != std::string::npos) r.top.push_back(line);
  }
  // BENCH_CALLGRIND_KEEP names a place for the profile, to read it with
  // callgrind_annotate --tree=caller afterwards.
  if (const std::string keep = env_text("BENCH_CALLGRIND_KEEP", ""); !keep.empty()) {
    std::error_code ec;
    fs::copy_file(out_file, keep, fs::copy_options::overwrite_existing, ec);
    if (ec) log_line(fmt::format("    could not keep the profile at {}: {}", keep, ec.message()));
  }
  // The profile is removed either way; only the copy, if one was asked for, remains.
  fs::remove(out_file);
  log_line(fmt::format("    instructions: {}", r.instructions));
  return r;
}

// ---- Report ----
std::string fmt_list(const std::vector<double>& v, const char* f) {
  // Formats each value with `f` and joins the results with ", ": {1.234, 2.5} with "{:.2f}" gives
  // "1.23, 2.50". The format string is checked only at run time, so a bad one throws.
  std::string out;
  for (double x : v) out += (out.empty() ? "" : ", ") + fmt::format(fmt::runtime(f), x);
  return out;
}

// Builds the report: a header with date, cores, load and settings; then for each section a timing
// table, a table of the Tessavon process, the peers' CPU per GiB, commands, loads, protocols and
// notes; and the callgrind section last.
std::string render(const Config& cfg, const std::vector<Section>& sections,
                   const std::optional<CallgrindResult>& cg, const std::string& load_before,
                   const std::string& load_after, const std::string& started) {
  std::string md;
  md += "# Benchmark results\n\n";
  md += fmt::format("Date: {}. Cores (`nproc`): {}. Commit: {}.\n\n", started,
                    std::thread::hardware_concurrency(), env_text("BENCH_COMMIT", "unknown"));
  md += fmt::format(
      "Machine load (`/proc/loadavg`, 1/5/15 min): {} at the start, {} at the end. The machine "
      "was shared with other builds while this ran, so the figures are noisy; compare ratios "
      "of runs made at the same time rather than absolute speeds.\n\n",
      load_before, load_after);
  md += fmt::format("Cores: {}.\n\n", cfg.cores.describe());
  md += fmt::format(
      "Settings: BENCH_SIZE_MIB={} BENCH_RUNS={} BENCH_SMALL_COUNT={} BENCH_SMALL_KIB={} "
      "BENCH_PROTO_MIB={}. Runs alternate between the tools (the first tool rotates). Times "
      "of Tessavon are from the enqueue command to the last task completed, inside its own "
      "process (the process start-up, database and client pool, is shown apart); times of "
      "the peers are their whole processes. Ratios are Tessavon's rate over the peer's.\n\n",
      cfg.size_mib, cfg.runs, cfg.small_count, cfg.small_kib, cfg.proto_mib);
  for (const auto& sec : sections) {
    md += "## " + sec.title + "\n\n" + sec.what + ".\n\n";
    // The first Tessavon series is the reference for every ratio in the section.
    const Series* tessavon = nullptr;
    for (const auto& s : sec.series)
      if (s.tessavon && !tessavon) tessavon = &s;
    if (!sec.unit.empty()) {
      md +=
          fmt::format("| tool | runs (s) | median (s) | median {} | Tessavon / tool |\n", sec.unit);
      md += "|---|---|---|---|---|\n";
      for (const auto& s : sec.series) {
        // The rate is the amount over the median seconds: 2048 MiB in 4.00 s gives 512.0 MiB/s. A
        // series with no successful run has a median of 0 and prints "-".
        const double m = median(s.secs);
        const std::string rate = m > 0 ? fmt::format("{:.1f}", sec.amount / m) : "-";
        std::string ratio = "-";
        // The ratio is the peer's median time over Tessavon's, which equals Tessavon's rate over
        // the peer's: 10 s against 5 s prints 2.00. Tessavon rows and rows without times print
        // "-".
        if (tessavon && !s.tessavon && m > 0 && median(tessavon->secs) > 0)
          ratio = fmt::format("{:.2f}", m / median(tessavon->secs));
        std::string runs = fmt_list(s.secs, "{:.2f}");
        if (!s.errors.empty())
          runs += fmt::format(" ({} failed: {})", s.errors.size(), s.errors.front());
        md += fmt::format("| {} | {} | {} | {} | {} |\n", s.name, runs,
                          m > 0 ? fmt::format("{:.2f}", m) : "-", rate, ratio);
      }
      md += "\n";
    }
    bool any_tessavon = false;
    // The process table appears only if some Tessavon series has a successful run, since rss_mib
    // is filled only then.
    for (const auto& s : sec.series) any_tessavon |= s.tessavon && !s.rss_mib.empty();
    if (any_tessavon) {
      md +=
          "| Tessavon process | peak RSS (MiB), median / max | CPU s, median | CPU s per GiB | "
          "process wall (s), median |\n|---|---|---|---|---|\n";
      for (const auto& s : sec.series) {
        if (!s.tessavon || s.rss_mib.empty()) continue;
        const double cpu = median(s.cpu_s);
        // CPU per GiB divides the median CPU by the GiB per run: 3.2 s over 2.0 GiB prints 1.60.
        // Sections with no GiB print "-".
        md += fmt::format("| {} | {:.1f} / {:.1f} | {:.2f} | {} | {} |\n", s.name,
                          median(s.rss_mib), *std::max_element(s.rss_mib.begin(), s.rss_mib.end()),
                          cpu, sec.gib > 0 ? fmt::format("{:.2f}", cpu / sec.gib) : "-",
                          s.wall_s.empty() ? "-" : fmt::format("{:.2f}", median(s.wall_s)));
      }
      md += "\n";
    }
    bool any_peer_cpu = false;
    // Peers' CPU goes into one line, and only when the section moves a known amount.
    for (const auto& s : sec.series) any_peer_cpu |= !s.tessavon && !s.cpu_s.empty();
    if (any_peer_cpu && sec.gib > 0) {
      md += "Peers' CPU s per GiB (median): ";
      std::string parts;
      for (const auto& s : sec.series)
        if (!s.tessavon && !s.cpu_s.empty())
          parts += (parts.empty() ? "" : "; ") +
                   fmt::format("{} {:.2f}", s.name, median(s.cpu_s) / sec.gib);
      md += parts + ".\n\n";
    }
    md += "Commands:\n\n";
    // Series with no command text are left out of the list.
    for (const auto& s : sec.series)
      if (!s.command.empty()) md += "- " + s.name + ": `" + s.command + "`\n";
    md += "\n";
    std::string loads;
    for (const auto& s : sec.series) {
      if (s.loads.empty()) continue;
      std::string each;
      for (const auto& l : s.loads) each += (each.empty() ? "" : ", ") + l;
      loads += (loads.empty() ? "" : "; ") + s.name + " " + each;
    }
    if (!loads.empty())
      md += "Load (1-minute `/proc/loadavg`) as each run started: " + loads + ".\n\n";
    std::string protocols;
    for (const auto& s : sec.series) {
      if (s.protocols.empty()) continue;
      std::string each;
      for (const auto& p : s.protocols) each += (each.empty() ? "" : ", ") + p;
      protocols += (protocols.empty() ? "" : "; ") + s.name + " " + each;
    }
    if (!protocols.empty())
      md += "Protocol of Tessavon's downloads, as the task reported it: " + protocols + ".\n\n";
    // Notes are appended unchanged after everything else, each as its own paragraph, so a note may
    // itself be a Markdown table.
    for (const auto& n : sec.notes) md += n + "\n\n";
  }
  // The callgrind section is written only when that scenario ran, and an error replaces the count
  // with its reason.
  if (cg) {
    md += "## Instruction count (callgrind)\n\n" + cg->what + ".\n\n";
    if (!cg->error.empty()) {
      md += "Not measured: " + cg->error + "\n\n";
    } else {
      md += fmt::format(
          "Instructions executed (Ir): **{}**. A change that moves this by more "
          "than a few per cent is a real change in work done, whatever the "
          "load. Top functions by own cost:\n\n```\n",
          cg->instructions);
      for (const auto& l : cg->top) md += l + "\n";
      md += "```\n\n";
    }
  }
  return md;
}

// Local time with the zone name; the 64-byte buffer holds this format.
std::string now_text() {
  const std::time_t t = std::time(nullptr);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M %Z", std::localtime(&t));
  return buf;
}

// The scenarios `list` names (comma-separated), or those run by default
// when it is empty; a name the table does not hold is refused.
std::expected<std::set<std::string>, std::string> wanted_scenarios(const std::string& list) {
  // Example: "download,,small,download" yields {download, small}, since empty items are skipped
  // and repeats collapse in the set. An unknown name ends the parse with an error that lists every
  // known name.
  std::set<std::string> wanted;
  // Empty text selects each scenario marked by_default.
  if (list.empty()) {
    for (const Scenario& scenario : kScenarios)
      if (scenario.by_default) wanted.emplace(scenario.name);
    return wanted;
  }
  std::stringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    if (item.empty()) continue;
    const bool known = std::ranges::any_of(
        kScenarios, [&](const Scenario& scenario) { return scenario.name == item; });
    if (!known) {
      std::string names;
      for (const Scenario& scenario : kScenarios)
        names += (names.empty() ? "" : ", ") + std::string(scenario.name);
      return std::unexpected("no scenario is called \"" + item + "\" (there are " + names + ")");
    }
    wanted.insert(item);
  }
  return wanted;
}

}  // namespace

// Arguments are ignored; everything comes from BENCH_* variables.
int driver_main(int, char**) {
  Config cfg;
  cfg.size_mib = env_number("BENCH_SIZE_MIB", 2048);
  // At least one run, even when BENCH_RUNS is 0 or not a number.
  cfg.runs = static_cast<unsigned>(std::max<std::uint64_t>(1, env_number("BENCH_RUNS", 3)));
  cfg.small_count = static_cast<unsigned>(env_number("BENCH_SMALL_COUNT", 500));
  cfg.small_kib = env_number("BENCH_SMALL_KIB", 64);
  // The protocol file defaults to 256 MiB or the main size, whichever is smaller.
  cfg.proto_mib = env_number("BENCH_PROTO_MIB", std::min<std::uint64_t>(256, cfg.size_mib));
  cfg.idle_s = static_cast<double>(env_number("BENCH_IDLE_S", 5));
  cfg.results = env_text("BENCH_RESULTS", "");
  // The process id in the folder name keeps concurrent benchmarks on one machine out of each
  // other's files.
  cfg.work =
      fs::path(env_text("BENCH_WORK_DIR", "/tmp")) / fmt::format("tessavon-bench-{}", getpid());
  cfg.peers = env_text("BENCH_PEERS_DIR", TESSAVON_BENCH_DIR "/peers");
  // The path of this executable, so side processes run the same binary.
  cfg.self = fs::read_symlink("/proc/self/exe").string();
  auto scenarios = wanted_scenarios(env_text("BENCH_SCENARIOS", ""));
  if (!scenarios) {
    log_line("BENCH_SCENARIOS: " + scenarios.error());
    // Bad settings exit with code 2 before anything runs.
    return 2;
  }
  cfg.scenarios = std::move(*scenarios);
  // BENCH_SERVER_CPUS ("3"): the test server off the measured cores, as
  // Google's CPU is not the user's. Set before any thread is started, so
  // every thread of this process inherits it; the children go back.
  auto cores = CoreSplit::from_list(env_text("BENCH_SERVER_CPUS", ""));
  if (!cores) {
    log_line("BENCH_SERVER_CPUS: " + cores.error());
    return 2;
  }
  cfg.cores = *cores;
  // Applied here, before the first server or relay is created.
  cfg.cores.move_here_to_server();
#if !TESSAVON_BENCH_HAS_UPLOAD_ROUTES
  log_line("The test server has no upload routes in this build: upload scenarios are skipped.");
#endif

  // The work folder is emptied now and removed when driver_main returns, after the report is
  // written.
  ScratchDir work(cfg.work);
  const std::string started = now_text();
  const std::string load_before = load_average();
  log_line(fmt::format("tessavon-bench: {} cores, load {}, work folder {}; {}",
                       std::thread::hardware_concurrency(), load_before, cfg.work.string(),
                       cfg.cores.describe()));
  std::vector<Section> sections;
  std::optional<CallgrindResult> cg;
  // Builds without upload routes skip every scenario marked as uploading.
  constexpr bool uploads = TESSAVON_BENCH_HAS_UPLOAD_ROUTES;
  // A throwing scenario stops the ones after it, but the sections finished so far are still
  // rendered, and the exit code stays 0.
  try {
    // Scenarios run in table order, not in the order BENCH_SCENARIOS names them.
    for (const Scenario& scenario : kScenarios) {
      if (!cfg.wants(std::string(scenario.name)) || (scenario.uploads && !uploads)) continue;
      const std::string_view name = scenario.name;
      if (name == "download") {
        sections.push_back(download_big(cfg));
      } else if (name == "upload") {
        sections.push_back(upload_big(cfg, true));
      } else if (name == "upload-stored") {
        sections.push_back(upload_big(cfg, false));
      } else if (name == "small") {
        for (auto& s : small_files(cfg)) sections.push_back(std::move(s));
      } else if (name == "mixed") {
        sections.push_back(sixteen_at_once(cfg));
      } else if (name == "idle") {
        sections.push_back(idle_engine(cfg));
      } else if (name == "kill") {
        // kill goes on with the mixed queue's crashes.
        sections.push_back(kill_restart_section(cfg));
        if (uploads) sections.push_back(kill_queue_section(cfg));
      } else if (name == "kill-queue") {
        // kill-queue runs on its own only when kill is not chosen, because kill already adds the
        // queue section when uploads are available. With both named, only one queue section is
        // produced.
        if (!cfg.wants("kill")) sections.push_back(kill_queue_section(cfg));
      } else if (name == "longlink") {
        sections.push_back(long_link(cfg));
      } else if (name == "protocols") {
        for (auto& s : protocols(cfg)) sections.push_back(std::move(s));
      } else if (name == "callgrind") {
        cg = callgrind(cfg);
      } else {
        // A table entry with no branch here throws, which ends the loop through the catch below.
        throw std::logic_error("scenario \"" + std::string(name) + "\" has no runner");
      }
    }
  } catch (const std::exception& e) {
    log_line(std::string("benchmark stopped: ") + e.what());
  }
  // The load is read again after the scenarios for the report's closing figure.
  const std::string md = render(cfg, sections, cg, load_before, load_average(), started);
  std::printf("\n%s", md.c_str());
  if (!cfg.results.empty()) {
    // The same text printed above is written to BENCH_RESULTS, replacing the file.
    std::ofstream(cfg.results) << md;
    log_line("written to " + cfg.results);
  }
  return 0;
}

}  // namespace tessavon::bench
