// The statistics ticker: every 300 ms the totals go out as "transfer:stats",
// unless they equal the last ones sent. A queue waiting for Drive, or whose
// running uploads the server holds (their speeds read 0 once stalled), says
// the same thing every tick, and each tick would wake the page three times a
// second for nothing; a moving transfer's speed changes from tick to tick.
// While nothing is queued or running it sleeps until woken: by whatever
// wakes the scheduler (a command that changes the queue, new settings) and
// by the start or end of a job. A held queue (nothing moving, the same
// totals for a while) is looked at once a second, or when woken so.
// When the queue has just run dry and every task of that run has ended
// (completed, failed, cancelled or removed; none merely paused),
// "transfer:queue_finished" follows; the keep-awake request and the tray
// tooltip follow the totals. A running transfer whose bytes stopped has its
// speed set to 0 here, as nothing else would change it.

#include <algorithm>

#include "engine/engine.hpp"

namespace tessavon {

void TransferEngine::run_stats_ticker(std::stop_token stop) {
  TickerState state;
  // The first tick is due at once; each later deadline is the previous one
  // plus the period, so late ticks catch up without a pause.
  auto deadline = clock_->now();
  while (!stop.stop_requested()) {
    const auto now = clock_->now();
    if (deadline > now && !clock_->sleep_for(deadline - now, stop)) break;
    stats_tick(state);
    deadline += kStatsPeriod;
    if (!state.busy || state.held) {
      stats_wake_.wait(*clock_, state.busy ? kStatsHeldPeriod : kStatsIdleWait, stop);
      deadline = clock_->now();
    }
  }
}

TransferStats TransferEngine::current_stats() const {
  return take_stats(task_pairs(), nullptr, nullptr);
}

TransferStats TransferEngine::take_stats(const TaskPairs& tasks, std::set<std::string>* run,
                                         std::set<std::string>* paused) const {
  TransferStats stats;
  for (const auto& [id, live] : tasks) {
    std::lock_guard lock(live->mutex);
    const auto& task = live->task;
    if (run && (is_active(task.status) || task.status == TransferStatus::Queued)) run->insert(id);
    if (paused && task.status == TransferStatus::Paused) paused->insert(id);
    if (is_active(task.status)) {
      if (task.direction == TransferDirection::Download) {
        ++stats.activeDownloads;
        stats.totalDownloadBps += task.speedBps;
      } else {
        ++stats.activeUploads;
        stats.totalUploadBps += task.speedBps;
      }
    } else if (task.status == TransferStatus::Queued) {
      ++stats.queuedCount;
    } else if (task.status == TransferStatus::Paused && !live->removed) {
      ++stats.pausedCount;
    }
  }
  {
    std::shared_lock lock(settings_mutex_);
    stats.http3Enabled = settings_.enableHttp3;
  }
  stats.timestampMs = clock_->unix_millis();
  return stats;
}

void TransferEngine::quiet_stalled_speeds(const TaskPairs& tasks) {
  const std::int64_t now = clock_->unix_millis();
  for (const auto& [id, live] : tasks) {
    std::lock_guard lock(live->mutex);
    TransferTask& task = live->task;
    if (live->removed || !is_active(task.status) || task.speedBps <= 0 ||
        now - task.updatedAt < kStalledAfter.count())
      continue;
    // updatedAt stays: it is when the transfer last moved.
    task.speedBps = 0;
    task.etaSeconds = std::nullopt;
    emit_transfer_update(task);
  }
}

void TransferEngine::stats_tick(TickerState& state) {
  // One look at the task list serves both passes.
  const TaskPairs tasks = task_pairs();
  quiet_stalled_speeds(tasks);
  std::set<std::string> paused;
  const TransferStats stats = take_stats(tasks, &state.run, &paused);
  if (!state.last_sent || !same_totals(*state.last_sent, stats)) {
    events_->emit(kTransferStatsEvent, transfer_stats_json(stats));
    state.last_sent = stats;
    state.changed_at_ms = stats.timestampMs;
  }

  const bool busy = stats.busy();
  state.held = busy && stats.totalUploadBps == 0 && stats.totalDownloadBps == 0 &&
               stats.timestampMs - state.changed_at_ms >= kStalledAfter.count();
  if (!busy) {
    // A pause empties the queue too, but the run has not finished: a paused
    // task of it is still to be resumed.
    const bool ended = std::none_of(state.run.begin(), state.run.end(),
                                    [&](const std::string& id) { return paused.contains(id); });
    if (state.busy && ended) events_->emit(kQueueFinishedEvent, transfer_stats_json(stats));
    if (ended) state.run.clear();
  }
  state.busy = busy;

  if (busy) {
    // Must not wait here: while update_settings holds or awaits the lock the
    // request stays on.
    bool wanted = true;
    std::shared_lock lock(settings_mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
      wanted = settings_.keepAwake;
      lock.unlock();
    }
    if (wanted != state.keep_awake) {
      if (keep_awake_) keep_awake_->set_active(wanted);
      state.keep_awake = wanted;
    }
  } else if (state.keep_awake) {
    if (keep_awake_) keep_awake_->set_active(false);
    state.keep_awake = false;
  }

  std::string tooltip = busy ? busy_tooltip(stats) : std::string(kIdleTooltip);
  if (tooltip != state.last_tooltip) {
    // Counts as set even when there is no tray or setting it fails.
    state.last_tooltip = tooltip;
    if (set_tooltip_) set_tooltip_(tooltip);
  }
}

}  // namespace tessavon
