// Per account: whether Google has stopped taking its uploads for a while (the
// daily upload limit, or a full Drive), when the next attempt is due, and the
// one upload that is trying meanwhile. Nothing here waits or sends; the
// scheduler asks before it starts an upload and the job reports what Drive
// answered. Each park and its time are written through to the database, so a
// restart finds the account still waiting until the same time; the probe and
// the user's "try now" are this run's own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "store/db.hpp"

namespace tessavon {

struct UploadPark {
  std::string reason;  // kWaitUploadCap or kWaitStorageFull
  std::int64_t retry_at_ms = 0;
  // The upload trying while the account is parked; empty when none is.
  std::string probe_task;
  // The user asked to try at once: the probe goes straight to the upload,
  // without asking Drive about the quota first.
  bool forced = false;

  bool operator==(const UploadPark&) const = default;
};

class UploadParks {
 public:
  // Without an open database the parks live in memory only.
  explicit UploadParks(Db db = {}) : db_(std::move(db)) {}
  // The parks stored by an earlier run, each with its time kept within the
  // longest wait of its reason from `now_ms` (stored again when it moved).
  Status restore(std::int64_t now_ms);

  // Parks (or parks again) the account's uploads until `retry_at_ms`; a probe
  // of an earlier park is forgotten.
  void park(const std::string& account, std::string reason, std::int64_t retry_at_ms);
  // The account takes uploads again. False when it was not parked.
  bool lift(const std::string& account);
  // The next attempt is due now, skipping the quota check. False when the
  // account was not parked.
  bool try_now(const std::string& account, std::int64_t now_ms);

  std::optional<UploadPark> find(const std::string& account) const;
  std::map<std::string, UploadPark> all() const;

  // Whether `task_id` may start now as the account's one probe: the account
  // is parked, its attempt is due and no other probe runs.
  bool claim_probe(const std::string& account, const std::string& task_id, std::int64_t now_ms);
  // The probe ended without Drive answering a limit (or stopped); the next
  // one may start when due. Nothing when `task_id` is not the probe.
  void release_probe(const std::string& account, const std::string& task_id);

 private:
  // Only the database is locked while it is held (it is innermost), so the
  // stored parks change in the same order as these.
  mutable std::mutex mutex_;
  Db db_;
  std::map<std::string, UploadPark> parks_;
};

}  // namespace tessavon
