// Keeps the pairs marked "keep in sync" in sync while the engine runs: each
// one's local folder is watched, a changed file is run up once it has been
// still for the settle time (never while it is being written), Drive's
// change feed is read about once a minute by a run of the pair, and a watch
// that lost track of what changed (the kernel's queue overflowed, a limit
// was reached) costs one run of the whole pair once the folder is quiet.
// Pausing or removing a pair, or switching to another account, ends its
// watch at the next tick. With nothing to watch, and no pair that another
// account's return would start, the watch sleeps until it is told that the
// pairs changed, instead of reading them every tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "engine/engine.hpp"
#include "local/sync_pairs.hpp"
#include "platform/folder_watch.hpp"
#include "store/sync_pair_rows.hpp"

namespace tessavon {

struct PairWatchOptions {
  std::shared_ptr<Clock> clock;  // null: the system clock
  // How often the watches are read and the pairs looked up again.
  std::chrono::milliseconds tick{1000};
  // With nothing to watch, how long the watch sleeps when no change of the
  // pairs wakes it: only a database changed behind the engine's back would
  // need it.
  std::chrono::milliseconds idle_look{std::chrono::hours(1)};
  // How long a file must keep its size and modification time.
  std::chrono::milliseconds settle{3000};
  // How often a watched pair runs when nothing local changed, for Drive's side.
  std::chrono::milliseconds poll{60000};
  FolderWatchLimits limits;
  // Refuses a pair whose folder must never be a source (the data folder,
  // for a pair stored before that was checked): such a pair does not run.
  // Null: every folder may run.
  std::function<Status(const std::string& local_dir)> check_folder;
};

class PairWatchers {
 public:
  PairWatchers(std::shared_ptr<TransferEngine> engine, std::shared_ptr<SyncPairLocks> locks,
               PairWatchOptions options);
  PairWatchers(const PairWatchers&) = delete;
  PairWatchers& operator=(const PairWatchers&) = delete;

  // The pairs watched now, and how many runs the watch made of each.
  std::vector<std::string> watched_pairs() const;
  std::uint64_t runs_of(const std::string& pair_id) const;
  // A pair was added, paused, resumed or removed: a watch with nothing to
  // watch looks at the pairs again now. Any thread.
  void pairs_changed();

 private:
  struct Settling {
    std::optional<std::pair<std::uint64_t, std::int64_t>> seen;  // size, mtime in ns
    Clock::Instant changed_at;
  };
  struct Watch {
    SyncPairRow pair;
    std::unique_ptr<FolderWatch> folder;
    std::map<std::string, Settling, std::less<>> settling;
    // The whole pair is to run once the folder has been quiet for the
    // settle time: when the watch starts and when it lost track.
    bool rescan = true;
    Clock::Instant quiet_since;
    Clock::Instant next_poll;
    bool open_failing = false;
    bool run_failing = false;
  };

  void loop(std::stop_token stop);
  void tick();
  void follow_pairs(Clock::Instant now);
  bool open_folder(Watch& w, Clock::Instant now);
  void look(Watch& w, Clock::Instant now);
  void run(Watch& w, const HeldPaths& held, Clock::Instant now);

  std::shared_ptr<TransferEngine> engine_;
  std::shared_ptr<SyncPairLocks> locks_;
  PairWatchOptions options_;
  std::map<std::string, Watch, std::less<>> watches_;  // the thread's own
  std::stop_token stop_;                               // the thread's, for its runs
  // The last look found nothing to watch, and no pair waiting for its account.
  bool nothing_to_watch_ = false;

  std::mutex wake_mutex_;
  bool changed_ = false;   // told since the thread last read the pairs
  std::stop_source wake_;  // ends the sleep with nothing to watch

  mutable std::mutex mutex_;  // the figures other threads read
  std::vector<std::string> watched_;
  std::map<std::string, std::uint64_t, std::less<>> runs_;

  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace tessavon
