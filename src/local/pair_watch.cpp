#include "local/pair_watch.hpp"

#include <algorithm>

#include "base/logging.hpp"
#include "platform/file_stat.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kWatchLog = "tessavon_lib::sync_pairs";

}  // namespace

PairWatchers::PairWatchers(std::shared_ptr<TransferEngine> engine,
                           std::shared_ptr<SyncPairLocks> locks, PairWatchOptions options)
    : engine_(std::move(engine)), locks_(std::move(locks)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = system_clock();
  thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

std::vector<std::string> PairWatchers::watched_pairs() const {
  std::lock_guard lock(mutex_);
  return watched_;
}

std::uint64_t PairWatchers::runs_of(const std::string& pair_id) const {
  std::lock_guard lock(mutex_);
  const auto it = runs_.find(pair_id);
  return it == runs_.end() ? 0 : it->second;
}

void PairWatchers::pairs_changed() {
  std::lock_guard lock(wake_mutex_);
  changed_ = true;
  wake_.request_stop();
}

void PairWatchers::loop(std::stop_token stop) {
  stop_ = stop;
  while (!stop.stop_requested()) {
    {
      // Cleared before the pairs are read: a change told after this is
      // either seen by this tick or found below.
      std::lock_guard lock(wake_mutex_);
      changed_ = false;
    }
    tick();
    if (!nothing_to_watch_) {
      options_.clock->sleep_for(options_.tick, stop);
      continue;
    }
    // An idle engine reads nothing each second: only a changed pair can give
    // the watch work, and the commands that change one say so.
    std::stop_source wake;
    {
      std::lock_guard lock(wake_mutex_);
      if (changed_) continue;
      wake_ = wake;
    }
    std::stop_callback stopping(stop, [&wake] { wake.request_stop(); });
    options_.clock->sleep_for(options_.idle_look, wake.get_token());
  }
}

void PairWatchers::tick() {
  const Clock::Instant now = options_.clock->now();
  follow_pairs(now);
  for (auto& [id, w] : watches_) look(w, now);
}

// Watches what should be watched now: pairs kept in sync, not paused, of
// the account active now.
void PairWatchers::follow_pairs(Clock::Instant now) {
  auto rows = load_sync_pairs(engine_->db());
  if (!rows) {
    log_warn(kWatchLog, "cannot read the sync pairs: {}", rows.error().message());
    nothing_to_watch_ = false;  // read again at the next tick
    return;
  }
  const std::string account = engine_->current_account();
  std::map<std::string, SyncPairRow, std::less<>> wanted;
  // Kept in sync for an account not active now: switching to it (which
  // tells the watch nothing) starts its watch at the next tick.
  bool waiting_for_account = false;
  for (SyncPairRow& row : *rows) {
    if (!row.keep_in_sync || row.paused) continue;
    if (row.account == account)
      wanted.emplace(row.pair_id, std::move(row));
    else
      waiting_for_account = true;
  }
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    log_info(kWatchLog, "sync pair {}: no longer watched", it->first);
    it = watches_.erase(it);
  }
  for (auto& [id, row] : wanted) {
    if (watches_.contains(id)) continue;
    Watch w;
    w.pair = std::move(row);
    w.quiet_since = now;
    w.next_poll = now + options_.poll;
    log_info(kWatchLog, "sync pair {}: watching {}", id, w.pair.local_dir);
    watches_.emplace(id, std::move(w));
  }
  nothing_to_watch_ = watches_.empty() && !waiting_for_account;
  std::vector<std::string> watched;
  for (const auto& [id, w] : watches_) watched.push_back(id);
  std::lock_guard lock(mutex_);
  watched_ = std::move(watched);
}

// Watches the pair's folder; a folder that cannot be watched (gone,
// unreadable) is tried again at the next poll.
bool PairWatchers::open_folder(Watch& w, Clock::Instant now) {
  if (w.open_failing && now < w.next_poll) return false;
  auto opened = FolderWatch::open(w.pair.local_dir, options_.limits);
  if (!opened) {
    if (!w.open_failing)
      log_warn(kWatchLog, "sync pair {}: cannot watch {}: {}", w.pair.pair_id, w.pair.local_dir,
               opened.error().message());
    w.open_failing = true;
    return false;
  }
  w.folder = std::move(*opened);
  w.open_failing = false;
  if (!w.folder->incomplete().empty())
    log_warn(kWatchLog,
             "sync pair {}: part of {} is not watched ({}); the minute's run finds its changes",
             w.pair.pair_id, w.pair.local_dir, w.folder->incomplete());
  return true;
}

void PairWatchers::look(Watch& w, Clock::Instant now) {
  if (!w.folder && !open_folder(w, now)) {
    if (now >= w.next_poll) run(w, {}, now);
    return;
  }

  FolderChanges changes = w.folder->read();
  if (!changes.paths.empty()) w.quiet_since = now;
  // The first sight starts the file's settle time; from then on only its
  // size and time move it (closing a file written earlier changes neither).
  for (std::string& path : changes.paths)
    w.settling.try_emplace(std::move(path), Settling{std::nullopt, now});
  if (w.settling.size() > options_.limits.max_paths) {
    changes.overflowed = true;
    changes.why = "more files changing at once than the watch follows";
  }
  if (changes.overflowed) {
    log_info(kWatchLog, "sync pair {}: the watch lost track ({}); the pair will be scanned whole",
             w.pair.pair_id, changes.why);
    w.rescan = true;
    w.quiet_since = now;
    w.settling.clear();
    // Fresh watches from here on; the scan covers what came before.
    w.folder.reset();
    open_folder(w, now);
  }

  // A file is ready once its size and time stayed put for the settle time.
  HeldPaths held;
  std::vector<std::string> ready;
  const std::filesystem::path root(w.pair.local_dir);
  for (auto it = w.settling.begin(); it != w.settling.end();) {
    auto st = stat_path(root / it->first, LinkMode::NoFollow);
    if (!st || !st->is_regular) {
      it = w.settling.erase(it);
      continue;
    }
    const std::pair<std::uint64_t, std::int64_t> seen{
        st->size, st->mtime_sec * 1'000'000'000 + st->mtime_nsec};
    if (it->second.seen != seen) {
      it->second.seen = seen;
      it->second.changed_at = now;
    }
    if (now - it->second.changed_at >= options_.settle)
      ready.push_back(it->first);
    else
      held.insert(it->first);
    ++it;
  }

  const bool rescan_due = w.rescan && now - w.quiet_since >= options_.settle;
  if (!rescan_due && ready.empty() && now < w.next_poll) return;
  run(w, held, now);
  for (const auto& path : ready) w.settling.erase(path);
}

void PairWatchers::run(Watch& w, const HeldPaths& held, Clock::Instant now) {
  w.rescan = false;
  w.next_poll = now + options_.poll;
  auto result = [&]() -> Result<SyncPairRun> {
    if (options_.check_folder) TV_CHECK(options_.check_folder(w.pair.local_dir));
    return run_sync_pair(*engine_, *locks_, w.pair.pair_id, held, stop_);
  }();
  if (stop_.stop_requested()) return;  // the engine is stopping: nothing of the run was kept
  {
    std::lock_guard lock(mutex_);
    ++runs_[w.pair.pair_id];
  }
  if (!result) {
    if (!w.run_failing)
      log_warn(kWatchLog, "sync pair {}: the watch's run failed: {}", w.pair.pair_id,
               result.error().message());
    w.run_failing = true;
    return;
  }
  w.run_failing = false;
  if (!result->queued.empty() || !result->flagged.empty())
    log_info(kWatchLog, "sync pair {}: {} queued, {} to look at", w.pair.pair_id,
             result->queued.size(), result->flagged.size());
}

}  // namespace tessavon
