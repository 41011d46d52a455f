/*
 * Converts between millisecond Unix instants and Drive's RFC 3339 text. drive_time_text splits an
 * instant into a UTC calendar day and a time of day, then prints them with a fixed layout.
 * parse_drive_time reads each fixed-position number through digits and checks the separators. It
 * then reads an optional fraction and a Z or ±HH:MM offset, and folds the parts back into
 * milliseconds since the epoch. The two functions share no state.
 */
#include "drive_api/drive_time.hpp"

#include <chrono>

#include <fmt/format.h>

namespace tessavon {

namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits starting at `at` as a decimal number, or nullopt when the
// range runs past the end or holds a non-digit; for example "2024-05" at 0 with count 4 gives
// 2024.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string drive_time_text(std::int64_t unix_ms) {
  const sys_time<milliseconds> at{milliseconds(unix_ms)};
  // floor rounds toward the past, so an instant before 1970 still gets a time of day in [0, 24h):
  // -1 ms gives 1969-12-31 and 23:59:59.999.
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> time{at - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

std::optional<std::int64_t> parse_drive_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  // The digit reads all succeeding means the text has at least 19 characters, and the `||` chain
  // stops before indexing otherwise, so the separator positions 4 to 16 are in range.
  if (!y || !mo || !d || !h || !mi || !s || text.size() < 20 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)),
                           day(static_cast<unsigned>(*d))};
  // ok() rejects impossible dates such as 2023-02-29; a second of 60 is accepted and simply adds
  // 60 seconds, landing on the next minute.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    // The first fraction digit weighs 100, the second 10, the third 1, after which scale is 0:
    // ".5" gives 500 and ".12345" gives 123.
    int scale = 100;
    const std::size_t start = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      millis += (text[at] - '0') * scale;
      scale /= 10;
    }
    // A dot followed by no digit is refused.
    if (at == start) return std::nullopt;
  }
  std::int64_t offset_minutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
    if (!oh || !om || at + 6 > text.size() || text[at + 3] != ':') return std::nullopt;
    // "+05:30" gives 330 minutes and "-01:00" gives -60.
    offset_minutes = (*oh * 60 + *om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone, even white space, makes the text invalid.
  if (at != text.size()) return std::nullopt;
  // Subtracting the offset turns the local reading into UTC: 10:00 at +02:00 becomes 08:00Z.
  const auto at_time = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s) +
                       milliseconds(millis) - minutes(offset_minutes);
  return duration_cast<milliseconds>(at_time.time_since_epoch()).count();
}

}  // namespace tessavon
