// A sync pair of many files against the test server: what a run costs in
// requests and time when nothing changed, when a few files changed on one
// side, and what the one-shot sync (every Drive folder listed whole) costs
// on the same tree. Prints Markdown tables for bench/RESULTS.md.
//
//   tessavon-sync-bench [FILES] [FOLDERS] [RUNS]   (10000 100 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drive_api/drive_time.hpp"
#include "local/folder_sync.hpp"
#include "local/sync_pairs.hpp"
#include "platform/file_stat.hpp"
#include "store/sync_pair_rows.hpp"
#include "support/upload_fixture.hpp"

namespace {

using namespace tessavon;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// Wall time and the requests the test server logged during one measured run. listings counts GET
// /drive/v3/files, and feed counts GET /drive/v3/changes.
struct Cost {
  double seconds = 0;
  std::size_t requests = 0;
  std::size_t listings = 0;
  std::size_t feed = 0;
};

// A table row: its label, the costs of its runs in order, and a note printed as it is.
struct Row {
  std::string what;
  std::vector<Cost> runs;
  std::string note;
};

// An unexpected outcome ends the benchmark with exit code 1, so no table is printed from a run
// that went wrong.
[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "tessavon-sync-bench: %s\n", text.c_str());
  std::exit(1);
}

template <typename F>
Cost measure(testing::TestServer& server, F&& body) {
  // The request log is cleared first, so the counts cover only what body did.
  server.clear_requests();
  const auto start = std::chrono::steady_clock::now();
  body();
  Cost c;
  c.seconds = Seconds(std::chrono::steady_clock::now() - start).count();
  c.requests = server.requests().size();
  c.listings = testing::count_requests(server, "GET", "/drive/v3/files");
  c.feed = testing::count_requests(server, "GET", "/drive/v3/changes");
  return c;
}

// The middle element after sorting. For an even count it takes the upper one: four runs give index
// 2. Sorting a copy keeps the caller's order for the printed list.
double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int folders = argc > 2 ? std::atoi(argv[2]) : 100;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  // atoi gives 0 for text that is not a number, and this check rejects that too.
  if (files <= 0 || folders <= 0 || runs <= 0) die("FILES, FOLDERS and RUNS must be positive");

  testing::UploadFixture fx;
  TransferEngine& engine = fx.make_engine();
  auto& server = fx.f.server;
  const fs::path local = fx.files.path() / "pair";

  // Both sides already hold the same tree (Drive's times are the local
  // ones), so the first run records it without uploading anything.
  const std::string target =
      server.with_drive([](testing::DriveState& d) { return d.add_folder("Bench"); });
  std::vector<std::string> drive_folders;
  for (int f = 0; f < folders; ++f)
    drive_folders.push_back(server.with_drive(
        [&](testing::DriveState& d) { return d.add_folder(fmt::format("d{:03}", f), target); }));
  std::vector<fs::path> paths;
  for (int i = 0; i < files; ++i) {
    // Files go round-robin over the folders: with 100 folders, file 205 is d005/f00205.txt.
    const int f = i % folders;
    const fs::path path = local / fmt::format("d{:03}", f) / fmt::format("f{:05}.txt", i);
    fs::create_directories(path.parent_path());
    const std::string content = fmt::format("file {}\n", i);
    std::ofstream(path, std::ios::binary) << content;
    // Drive's copy gets the local file's modification time as read back from disk, written in
    // Drive's time text.
    const auto st = stat_path(path, LinkMode::NoFollow);
    if (!st) die(st.error().message());
    const std::string time = drive_time_text(*modified_millis(*st));
    server.with_drive([&](testing::DriveState& d) {
      const std::string id = d.add_file(path.filename().string(), drive_folders[f], content);
      d.change_item(id)->modified_time = time;
    });
    paths.push_back(path);
  }

  SyncPairLocks locks;
  auto pair = add_sync_pair(engine, local.string(), target, false);
  if (!pair) die(pair.error().message());
  auto run_pair = [&] {
    auto r = run_sync_pair(engine, locks, pair->pairId);
    if (!r) die(r.error().message());
    return *r;
  };
  // Drives the scheduler by hand until no upload is left queued; a failed or cancelled upload ends
  // the benchmark.
  auto finish_uploads = [&] {
    // Each pass starts what the upload slots allow; the jobs it started
    // are waited for before the next one.
    for (bool pending = true; pending;) {
      engine.scheduler_pass();
      pending = false;
      for (const auto& t : engine.list_transfers()) {
        if (engine.has_job(t.id)) fx.wait_done(t.id);
        const TransferStatus status = fx.task(t.id).status;
        if (status == TransferStatus::Queued) pending = true;
        if (status == TransferStatus::Failed || status == TransferStatus::Cancelled)
          die("an upload failed");
      }
    }
    // Every transfer is removed afterwards, so the next round's list_transfers sees only the
    // uploads that round queues.
    for (const auto& t : engine.list_transfers())
      if (auto removed = engine.remove_transfer(t.id); !removed) die(removed.error().message());
  };

  std::vector<Row> rows;
  Row full{"one-shot sync (every folder listed)", {}, ""};
  // The one-shot sync must queue nothing, since both sides already match.
  for (int r = 0; r < runs; ++r)
    full.runs.push_back(measure(server, [&] {
      auto s = sync_local_folder_to_drive(engine, local.string(), target);
      if (!s) die(s.error().message());
      if (s->queuedCount != 0) die("the one-shot sync queued files");
    }));
  rows.push_back(full);

  Row first{"pair, first run (listing, start token)", {}, ""};
  first.runs.push_back(measure(server, [&] {
    const auto r = run_pair();
    // The first run must skip every file and queue none.
    if (!r.queued.empty() || r.skippedCount != static_cast<std::uint64_t>(files))
      die(fmt::format("the first run queued {} and skipped {}", r.queued.size(), r.skippedCount));
  }));
  rows.push_back(first);

  Row still{"pair, nothing changed", {}, ""};
  for (int r = 0; r < runs; ++r)
    still.runs.push_back(measure(server, [&] {
      const auto run = run_pair();
      // Every unchanged run must come from the change feed and queue nothing.
      if (!run.fromChangeFeed || !run.queued.empty()) die("an unchanged run did something");
    }));
  rows.push_back(still);

  Row local_edits{"pair, 10 files edited locally", {}, "10 uploads queued"};
  Row drive_edits{"pair, 10 files edited on Drive", {}, "left alone and flagged, nothing queued"};
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 10; ++k) {
      // A stride of 97 spreads each round's ten edits. With 10000 files, round 0 edits 0, 97, 194,
      // and so on, and round 1 starts at 970.
      const fs::path& p = paths[static_cast<std::size_t>((r * 10 + k) * 97 % files)];
      // Appending changes the file's content and size, and each edited file must be queued.
      std::ofstream(p, std::ios::binary | std::ios::app) << "edited " << r << "\n";
    }
    local_edits.runs.push_back(measure(server, [&] {
      const auto run = run_pair();
      if (run.queued.size() != 10) die(fmt::format("{} queued, not 10", run.queued.size()));
    }));
    // The uploads finish outside measure, so only the run that found the edits is timed.
    finish_uploads();
    run_pair();  // our own uploads come back through the feed
  }
  for (int r = 0; r < runs; ++r) {
    server.with_drive([&](testing::DriveState& d) {
      for (int k = 0; k < 10; ++k) {
        const std::string name =
            paths[static_cast<std::size_t>((r * 10 + k) * 89 % files)].filename().string();
        for (auto* item : d.items())
          if (item->name == name) {
            auto* changed = d.change_item(item->id);
            changed->content += "by a colleague\n";
            // A new time and a higher revision count mark the file as changed on Drive.
            changed->modified_time = d.next_time();
            ++changed->revisions;
            break;
          }
      }
    });
    drive_edits.runs.push_back(measure(server, [&] {
      const auto run = run_pair();
      // The run must leave Drive's edits alone; any upload queued would write over them.
      if (!run.queued.empty()) die("a Drive edit was written over");
    }));
  }
  rows.push_back(local_edits);
  rows.push_back(drive_edits);

  std::printf("%d files in %d folders, %d runs each; plain HTTP on loopback.\n\n", files, folders,
              runs);
  std::printf(
      "| run | median (s) | runs (s) | requests | folder listings | change-feed reads | "
      "note |\n|---|---|---|---|---|---|---|\n");
  for (const auto& row : rows) {
    std::vector<double> times;
    std::string list;
    for (const auto& c : row.runs) {
      times.push_back(c.seconds);
      list += fmt::format("{}{:.3f}", list.empty() ? "" : ", ", c.seconds);
    }
    // Request counts come from the row's last run; the times list shows every run.
    const Cost& c = row.runs.back();
    std::printf("| %s | %.3f | %s | %zu | %zu | %zu | %s |\n", row.what.c_str(), median(times),
                list.c_str(), c.requests, c.listings, c.feed, row.note.c_str());
  }
  return 0;
}
