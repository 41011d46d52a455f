/*
 * Measures how one download survives repeated SIGKILLs. It first runs the download uninterrupted
 * `2 * runs` times, switching checkpoints on and off, and records each run's `transfer_s`. The
 * fastest checkpointed time sets how long each killed life lasts. Then `kills` lives are killed on
 * one data folder, and a last life runs to the end. Each side process gets its job as a JSON file
 * in the work folder and reports through the last JSON object it prints. At the end the server's
 * media counter and `sha256sum` give the bytes fetched and whether the file is exact.
 */
#include "kill_restart.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_server.hpp"
#include "process.hpp"

namespace tessavon::bench {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The part of the job every run shares: where the server is, its token, the download folder and
// the stream count.
Json side_job(const BenchServer& server, const fs::path& target, unsigned streams) {
  return Json{{"base", server.base_url()},
              {"token", kBenchToken},
              {"target_dir", target.string()},
              {"settings", {{"downloadStreams", streams}}}};
}

// Every run writes the same path, so each side reads the job written just before it starts.
fs::path write_job(const fs::path& work, const Json& job) {
  const fs::path file = work / "kill-job.json";
  std::ofstream(file) << job.dump();
  return file;
}

}  // namespace

KillRestartResult kill_restart(const KillRestartOptions& o) {
  KillRestartResult result;
  BenchServer server;
  const std::string folder = server.add_folder("bench-kill");
  const std::string id = server.add_file(folder, "kill.bin", o.size, 11);
  const Json item{{"fileId", id},
                  {"name", "kill.bin"},
                  {"size", o.size},
                  {"mimeType", "application/octet-stream"},
                  {"isFolder", false},
                  {"md5Checksum", server.md5_of(id)},
                  {"sha256Checksum", server.sha256_of(id)}};
  const fs::path target = o.work / "kill-target";
  const fs::path data = o.work / "kill-data";

  // Uninterrupted, with and without the checkpoints in turn (which goes
  // first alternates), for what they cost.
  for (unsigned r = 0; r < 2 * o.runs; ++r) {
    // Gives on, off, off, on, on, off… for r = 0, 1, 2, 3, 4, 5, so each kind goes first in every
    // other pair.
    const bool checkpoints = (r % 2 == 0) == ((r / 2) % 2 == 0);
    fs::remove_all(target);
    fs::create_directories(target);
    Json job = side_job(server, target, o.streams);
    job["downloads"] = Json::array({item});
    job["checkpoints"] = checkpoints;
    const fs::path file = write_job(o.work, job);
    std::vector<std::string> argv = o.wrapper;
    argv.insert(argv.end(), {o.self, "side", file.string()});
    const ProcessResult p = run_measured(o.cores, argv);
    const Json out = last_json_object(p.out);
    if (!out.value("ok", false)) {
      result.error = out.value("error", fmt::format("side exited with {}", p.exit_code));
      return result;
    }
    (checkpoints ? result.uninterrupted_s : result.without_checkpoints_s)
        .push_back(out["transfer_s"].get<double>());
  }
  // Only checkpointed runs count here. For example, whole = 4 s and kills = 10 gives 4/11 + 0.2 ≈
  // 0.56 s per life.
  const double whole =
      *std::min_element(result.uninterrupted_s.begin(), result.uninterrupted_s.end());
  // Each life gets a share of the download's time, plus a start-up's worth.
  result.life_s = std::max(0.3, whole / (o.kills + 1) + 0.2);

  fs::remove_all(target);
  fs::remove_all(data);
  fs::create_directories(target);
  // Taken after the uninterrupted runs, so `fetched` counts only the killed lives and the last
  // one.
  const std::uint64_t served_before = server.media_bytes_served(id);
  // Lives 0 to kills−1 are killed. Life `kills` runs until the side exits. Only life 0 enqueues
  // the file; later lives resume from the rows in `data`.
  for (unsigned life = 0; life <= o.kills; ++life) {
    Json job = side_job(server, target, o.streams);
    job["data_dir"] = data.string();
    if (life == 0)
      job["downloads"] = Json::array({item});
    else
      job["resume"] = true;
    const fs::path file = write_job(o.work, job);
    if (life == o.kills) {
      const ProcessResult p = run_measured(o.cores, {o.self, "side", file.string()});
      const Json out = last_json_object(p.out);
      if (!out.value("ok", false))
        result.error = out.value("error", fmt::format("side exited with {}", p.exit_code));
      break;
    }
    std::optional<RunningProcess> side;
    // The side is spawned inside `on_measured`, like the waited-for runs, and then left running
    // while this thread sleeps.
    o.cores.on_measured([&] {
      side.emplace(std::vector<std::string>{o.self, "side", file.string()});
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(result.life_s));
    side->kill(SIGKILL);
    // A life that ended by itself (the download done already) is no kill.
    if (side->wait() == 128 + SIGKILL) ++result.kills;
  }
  result.fetched = server.media_bytes_served(id) - served_before;
  const ProcessResult sum = run_measured(o.cores, {"sha256sum", (target / "kill.bin").string()});
  // `sha256sum` prints the 64-character hex digest first. A missing file gives a non-zero exit and
  // fails the check.
  result.byte_exact = sum.exit_code == 0 && sum.out.substr(0, 64) == server.sha256_of(id);
  fs::remove_all(target);
  fs::remove_all(data);
  return result;
}

}  // namespace tessavon::bench
