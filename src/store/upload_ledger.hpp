// The bytes each account has uploaded, kept per upload so that a rolling
// 24-hour total survives restarts. Drive stops taking uploads past about
// 750 GB in 24 hours; this is the program's own count of what it sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "store/db.hpp"

namespace tessavon {

inline constexpr std::int64_t kLedgerWindowMs = 24LL * 60 * 60 * 1000;
// Drive's daily upload limit per account.
inline constexpr std::uint64_t kDailyUploadCapBytes = 750ULL * 1000 * 1000 * 1000;

// What one account uploaded in the 24 hours up to `now_ms`.
struct LedgerWindow {
  std::uint64_t bytes = 0;
  // The oldest entry still in the window: the window gains room when it ages
  // out, at *oldest_at_ms + kLedgerWindowMs. Absent when nothing was uploaded.
  std::optional<std::int64_t> oldest_at_ms;
};

// Adds `bytes` for `account` at `at_ms` (0 bytes adds nothing) and drops the
// entries of every account that have left the window.
Status record_uploaded_bytes(const Db& db, std::string_view account, std::int64_t at_ms,
                             std::uint64_t bytes);

// Entries stamped after `now_ms` (by a clock that ran ahead, or one set back
// since) are stamped `now_ms`: they leave the window a day from now rather
// than a day after a time that has not come.
Status pull_future_uploads_to(const Db& db, std::int64_t now_ms);

LedgerWindow uploaded_in_window(const Db& db, std::string_view account, std::int64_t now_ms);

// When an account past the daily limit tries again: the sooner of a probe
// `probe_period_ms` from now and the moment the oldest upload in the window
// leaves it (the window then has room by this count). Never before `now_ms`.
inline std::int64_t upload_cap_retry_at(const LedgerWindow& window, std::int64_t now_ms,
                                        std::int64_t probe_period_ms) {
  std::int64_t at = now_ms + probe_period_ms;
  if (window.oldest_at_ms) {
    const std::int64_t room = *window.oldest_at_ms + kLedgerWindowMs;
    if (room < at) at = room;
  }
  return at < now_ms ? now_ms : at;
}

}  // namespace tessavon
