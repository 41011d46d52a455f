/*
 * Runs a crash-and-resume benchmark: a child "side" process gets a job of downloads and uploads
 * against a local BenchServer, is killed with SIGKILL after seeded random gaps, and is restarted
 * with a resume job until a final life finishes the queue. Between lives the code reads the killed
 * process's SQLite segment rows and partial files. From these it splits re-fetched bytes into
 * bytes written past the rows, bytes asked again below the rows and bytes queued in sockets, and
 * charges the remainder to the process. At the end each file is checked by size and MD5, stray
 * names are listed, and the work folders are removed.
 */
#include "kill_queue.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include <sqlite3.h>

#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_server.hpp"
#include "process.hpp"
#include "support/test_content.hpp"

namespace tessavon::bench {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A download in progress lives in the target folder under its name plus this suffix, which
// bytes_beyond_rows reads.
constexpr std::string_view kPartSuffix = ".tessavon.part";
constexpr std::uint64_t kMiB = 1024 * 1024;

// One download of the queue as the bench knows it.
struct Download {
  // Empty until server.add_file returns the id the queue uses.
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t seed = 0;  // test-content offset of its byte 0
};

// One stored segment row of a download, as a killed process left it.
struct Row {
  // start and end are inclusive byte offsets, and downloaded counts bytes from start, so a row has
  // reached byte start + downloaded - 1.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t downloaded = 0;
};

// The segment rows of every download in the data folder, by Drive id.
std::map<std::string, std::vector<Row>> read_rows(const fs::path& data) {
  // Returns an empty map when the database does not exist yet or cannot be opened.
  std::map<std::string, std::vector<Row>> rows;
  const fs::path db = data / "tessavon.sqlite3";
  if (!fs::exists(db)) return rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return rows;
  }
  // Waits up to 5000 ms for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(handle, 5000);
  sqlite3_stmt* stmt = nullptr;
  // The ordering keeps each download's vector in chunk_index order.
  constexpr const char* kSql =
      "SELECT t.drive_file_id, c.start_byte, c.end_byte, c.downloaded_bytes "
      "FROM download_chunks c JOIN transfers t ON t.id = c.task_id "
      "ORDER BY t.drive_file_id, c.chunk_index";
  if (sqlite3_prepare_v2(handle, kSql, -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // Rows whose Drive id is NULL are skipped.
      if (!id) continue;
      rows[id].push_back(Row{static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 1)),
                             static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 2)),
                             static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 3))});
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return rows;
}

// Bytes of the partial file past each row's claim that are already the
// file's own bytes: written by the killed process, but not yet counted.
std::uint64_t bytes_beyond_rows(const fs::path& part, const Download& d,
                                const std::vector<Row>& rows) {
  // An absent or unreadable partial file counts as 0 bytes.
  std::ifstream in(part, std::ios::binary);
  if (!in) return 0;
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<char> got(kPiece);
  std::vector<char> want(kPiece);
  std::uint64_t beyond = 0;
  for (const auto& r : rows) {
    // Scans from the first byte the row has not counted up to its inclusive end. For example, a
    // row with start 0, end 99 and downloaded 40 starts at 40 and reads n = 60.
    for (std::uint64_t at = r.start + r.downloaded; at <= r.end;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, r.end + 1 - at));
      // A short read at end of file sets eof and fail, which would make the next seekg fail unless
      // the state is cleared.
      in.clear();
      in.seekg(static_cast<std::streamoff>(at));
      in.read(got.data(), static_cast<std::streamsize>(n));
      const auto read = static_cast<std::size_t>(in.gcount());
      // The expected bytes are the test content at seed + absolute offset, the same bytes the
      // server serves at that position.
      testing::fill_test_content(d.seed + at, std::span<char>(want.data(), n));
      std::size_t same = 0;
      while (same < read && got[same] == want[same]) ++same;
      beyond += same;
      // A mismatch or short read ends this row. Only the unbroken run right after the row's claim
      // is counted, even if later bytes happen to match.
      if (same < n) break;
      at += n;
    }
  }
  return beyond;
}

// How many of `asked` (a range answered in a later life) the rows of the
// kill before it had counted already.
std::uint64_t overlap_with_rows(std::uint64_t first, std::uint64_t last,
                                const std::vector<Row>& rows) {
  // Both the asked range and each row's reached range are inclusive. For example, asked 0..999
  // against a row with start 500 and downloaded 100 gives a = 500, b = 599, an overlap of 100.
  std::uint64_t overlap = 0;
  for (const auto& r : rows) {
    // A row with nothing downloaded has no reached range; start + 0 - 1 would wrap below start.
    if (r.downloaded == 0) continue;
    const std::uint64_t a = std::max(first, r.start);
    const std::uint64_t b = std::min(last, r.start + r.downloaded - 1);
    if (a <= b) overlap += b - a + 1;
  }
  return overlap;
}

// Bytes waiting in the kernel on the connections of `port`: the receive
// queues of the clients' ends and the send queues of the server's ends.
std::uint64_t socket_backlog(std::uint16_t port) {
  std::uint64_t sum = 0;
  // Each data line holds slot, local address, remote address, state and "tx:rx" queue sizes, with
  // ports and queues in hex. A missing table yields no lines and adds nothing.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      const auto port_of = [](const std::string& address) {
        return static_cast<std::uint16_t>(
            std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16));
      };
      const auto colon = queues.find(':');
      if (colon == std::string::npos) continue;
      const std::uint64_t tx = std::stoull(queues.substr(0, colon), nullptr, 16);
      const std::uint64_t rx = std::stoull(queues.substr(colon + 1), nullptr, 16);
      // A socket whose local port is the server's is a server end, so its send queue counts. One
      // whose remote port is the server's is a client end, so its receive queue counts.
      if (port_of(local) == port) sum += tx;
      if (port_of(remote) == port) sum += rx;
    }
  }
  return sum;
}

// How many tasks the data folder holds (0 before its database exists).
std::size_t stored_tasks(const fs::path& data) {
  const fs::path db = data / "tessavon.sqlite3";
  if (!fs::exists(db)) return 0;
  sqlite3* handle = nullptr;
  std::size_t count = 0;
  // Opened read-only. The count stays 0 when opening, preparing or stepping fails.
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM transfers", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      count = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
  }
  // Closed even when opening failed, since sqlite3_open_v2 can still hand back a handle that must
  // be released.
  sqlite3_close(handle);
  return count;
}

// Every life overwrites the same job file, which is removed at the end of kill_queue.
fs::path write_job(const fs::path& work, const Json& job) {
  const fs::path file = work / "kill-queue-job.json";
  std::ofstream(file) << job.dump();
  return file;
}

// Writes size bytes of test content starting at offset seed, in 4 MiB blocks, so the file's MD5
// equals test_content_md5(seed, size) used to check the upload.
void write_source(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(4 * kMiB);
  for (std::uint64_t at = 0; at < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    testing::fill_test_content(seed + at, std::span<char>(block.data(), n));
    out.write(block.data(), static_cast<std::streamsize>(n));
    at += n;
  }
}

}  // namespace

KillQueueResult kill_queue(const KillQueueOptions& o) {
  KillQueueResult result;
  // The sizes and the moments come from one generator with a fixed seed;
  // its draws are reduced by hand, so the same seed gives the same run with
  // any standard library.
  std::mt19937_64 draw(o.seed);
  // Gives a size in the inclusive range [min_size, max_size].
  auto size_draw = [&] { return o.min_size + draw() % (o.max_size - o.min_size + 1); };
  auto gap_draw = [&] {
    // Picks one of 1001 evenly spaced gaps. For example, min 0.5 s, max 2.5 s and a draw of 500
    // give 0.5 + 2.0 * 0.5 = 1.5 s.
    return o.min_gap_s + (o.max_gap_s - o.min_gap_s) * static_cast<double>(draw() % 1001) / 1000.0;
  };

  BenchServer server;
  const std::string down_folder = server.add_folder("kill-queue-down");
  const std::string up_folder = server.add_folder("kill-queue-up");
  const fs::path target = o.work / "kill-queue-target";
  const fs::path data = o.work / "kill-queue-data";
  const fs::path sources = o.work / "kill-queue-sources";
  // Clears any earlier run so the first life starts with no database, partial files or sources.
  fs::remove_all(target);
  fs::remove_all(data);
  fs::remove_all(sources);
  fs::create_directories(target);
  fs::create_directories(sources);

  std::vector<Download> downloads;
  Json items = Json::array();
  for (unsigned i = 0; i < o.downloads; ++i) {
    // Each download gets its own content offset from its index, so no two files share bytes at the
    // same position.
    Download d{"", fmt::format("down-{}.bin", i), size_draw(), 1000 + 7919 * i};
    d.id = server.add_file(down_folder, d.name, d.size, d.seed);
    // Pacing is applied only when pace_piece is positive.
    if (o.pace_piece > 0) server.pace_media(d.id, o.pace_piece, o.pace_pause);
    // The job entry carries the server's own MD5 and SHA-256 of each file.
    items.push_back(Json{{"fileId", d.id},
                         {"name", d.name},
                         {"size", d.size},
                         {"mimeType", "application/octet-stream"},
                         {"isFolder", false},
                         {"md5Checksum", server.md5_of(d.id)},
                         {"sha256Checksum", server.sha256_of(d.id)}});
    downloads.push_back(d);
  }
  struct Upload {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t seed = 0;
  };
  std::vector<Upload> uploads;
  std::vector<std::string> upload_paths;
  for (unsigned i = 0; i < o.uploads; ++i) {
    Upload u{fmt::format("up-{}.bin", i), size_draw(), 5000 + 104729 * i};
    write_source(sources / u.name, u.size, u.seed);
    upload_paths.push_back((sources / u.name).string());
    uploads.push_back(u);
  }
  std::vector<double> gaps;
  // All gaps are drawn after every size, so the seed fixes the order: download sizes, then upload
  // sizes, then gaps.
  for (unsigned k = 0; k < o.kills; ++k) gaps.push_back(gap_draw());

  // Only the first life is given the queue. Later lives get just the resume flag and must find
  // their state in data_dir.
  auto job_for = [&](bool first) {
    Json job{{"base", server.base_url()},
             {"token", kBenchToken},
             {"target_dir", target.string()},
             {"data_dir", data.string()}};
    if (first) {
      job["downloads"] = items;
      job["uploads"] = upload_paths;
      job["parent"] = up_folder;
    } else {
      job["resume"] = true;
    }
    return job;
  };

  // The rows the last kill left (what a life starts from), by Drive id.
  std::map<std::string, std::vector<Row>> rows_before;
  // Server counters at the start of the current life, so count_below_rows looks only at that
  // life's answers and bytes.
  std::map<std::string, std::size_t> answers_before;
  std::map<std::string, std::uint64_t> served_before;
  // Extra bytes a life asked for below the rows it started from.
  auto count_below_rows = [&] {
    for (const auto& d : downloads) {
      const auto answers = server.media_answers(d.id);
      const std::uint64_t served = server.media_bytes_served(d.id) - served_before[d.id];
      std::uint64_t below = 0;
      for (std::size_t i = answers_before[d.id]; i < answers.size(); ++i) {
        const auto& a = answers[i];
        // Only full (200) and partial (206) media answers carry bytes. A 206 range with an open
        // end runs to that edge of the file.
        if (a.status != 200 && a.status != 206) continue;
        const std::uint64_t first = a.status == 200 ? 0 : a.first.value_or(0);
        const std::uint64_t last = a.status == 200 ? d.size - 1 : a.last.value_or(d.size - 1);
        below += overlap_with_rows(first, last, rows_before[d.id]);
      }
      // Capped so it never exceeds what the server sent during this life.
      result.loss.below_rows += std::min(below, served);
    }
  };
  // Must run before the life's process starts, or its first answers would be missed.
  auto mark_life_start = [&] {
    for (const auto& d : downloads) {
      answers_before[d.id] = server.media_answers(d.id).size();
      served_before[d.id] = server.media_bytes_served(d.id);
    }
  };

  bool done = false;
  for (unsigned life = 0; !done; ++life) {
    const fs::path file = write_job(o.work, job_for(life == 0));
    mark_life_start();
    // Once the planned kills are all done, this life runs to completion.
    if (result.kills == o.kills) {
      // The last life runs until the queue is done.
      const ProcessResult p = run_measured(o.cores, {o.self, "side", file.string()});
      // The life's verdict is the last JSON object it printed. Without "ok", its "error" or the
      // exit code becomes the run's error.
      const Json out = last_json_object(p.out);
      if (!out.value("ok", false))
        result.error = out.value("error", fmt::format("side exited with {}", p.exit_code));
      count_below_rows();
      break;
    }
    std::optional<RunningProcess> side;
    // side is filled inside the callback given to o.cores.on_measured, and side->kill below relies
    // on that having happened.
    o.cores.on_measured([&] {
      side.emplace(std::vector<std::string>{o.self, "side", file.string()});
    });
    // The first life's moment counts from when its queue is stored: a kill
    // before that leaves nothing to resume (the enqueue never returned), which
    // says nothing about what a crash costs.
    if (life == 0) {
      // Polls every 5 ms for up to 30 s until there is a task for every download and upload. After
      // the timeout the kill proceeds anyway.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (stored_tasks(data) < downloads.size() + uploads.size() &&
             std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The k-th kill waits the k-th drawn gap.
    const double gap = gaps[result.kills];
    std::this_thread::sleep_for(std::chrono::duration<double>(gap));
    // Read just before the kill, while the killed process's sockets still hold their queues.
    const std::uint64_t backlog = socket_backlog(server.server.port());
    side->kill(SIGKILL);
    const int code = side->wait();
    count_below_rows();
    // An exit other than the SIGKILL status means the queue finished first. An exit of 0 ends the
    // run without a further life.
    if (code != 128 + SIGKILL) {
      // The queue ended before the kill came.
      if (code != 0) result.error = fmt::format("a life exited with {}", code);
      break;
    }
    ++result.kills;
    result.lives_s.push_back(gap);
    result.loss.in_sockets += backlog;
    // Read after the process has been waited for, so its rows and partial files no longer change.
    const auto rows = read_rows(data);
    for (const auto& d : downloads) {
      const auto it = rows.find(d.id);
      if (it == rows.end()) continue;
      result.loss.beyond_rows +=
          bytes_beyond_rows(target / (d.name + std::string(kPartSuffix)), d, it->second);
    }
    // The next life's count_below_rows compares its answers against these rows.
    rows_before = rows;
  }

  std::uint64_t fetched = 0;
  std::uint64_t sizes = 0;
  for (const auto& d : downloads) {
    // moved is every byte the server served for the file across all lives.
    KillQueueFile f{d.name, false, d.size, server.media_bytes_served(d.id), false};
    // A download is exact only when it exists, has the drawn size and the first 32 characters of
    // md5sum's output match the server's MD5.
    f.exact = fs::exists(target / d.name) && fs::file_size(target / d.name) == d.size &&
              run_process({"md5sum", (target / d.name).string()}).out.substr(0, 32) ==
                  server.md5_of(d.id);
    fetched += f.moved;
    sizes += d.size;
    result.files.push_back(f);
  }
  // Any entry not named after a download is a stray, including a leftover partial file.
  for (const auto& entry : fs::directory_iterator(target)) {
    const std::string name = entry.path().filename().string();
    if (std::ranges::none_of(downloads, [&](const Download& d) { return d.name == name; }))
      result.strays.push_back(name);
  }
  const auto stored = server.folder_md5s(up_folder);
  const auto received = server.upload_bytes_by_name();
  for (const auto& u : uploads) {
    const auto sent = received.find(u.name);
    KillQueueFile f{u.name, true, u.size, sent == received.end() ? 0 : sent->second, false};
    const std::string want = testing::test_content_md5(u.seed, u.size);
    // An upload is exact only when exactly one file of its name in the upload folder has the
    // expected MD5, so duplicates fail.
    f.exact = std::count_if(stored.begin(), stored.end(), [&](const auto& s) {
                return s.first == u.name && s.second == want;
              }) == 1;
    result.files.push_back(f);
  }
  // What the streams lost beyond the causes measured above.
  const std::uint64_t extra = fetched > sizes ? fetched - sizes : 0;
  const std::uint64_t known =
      result.loss.beyond_rows + result.loss.below_rows + result.loss.in_sockets;
  result.loss.in_process = extra > known ? extra - known : 0;

  // The work folders are removed whatever the outcome, leaving only the returned result.
  fs::remove_all(target);
  fs::remove_all(data);
  fs::remove_all(sources);
  fs::remove(o.work / "kill-queue-job.json");
  return result;
}

}  // namespace tessavon::bench
