/*
 * drive_time_text writes signed milliseconds since the epoch as UTC RFC 3339 text with exactly
 * three fraction digits. parse_drive_time reads such text back to milliseconds, or gives nullopt
 * when the text is malformed.
 */
#include "drive_api/drive_time.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(DriveTimeTest, WritesDrivesFormWithMilliseconds) {
  EXPECT_EQ(drive_time_text(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(drive_time_text(1'714'558'830'123), "2024-05-01T10:20:30.123Z");
  EXPECT_EQ(drive_time_text(951'782'400'007), "2000-02-29T00:00:00.007Z");
  // Negative values are floored rather than truncated: -1 becomes the last millisecond before the
  // epoch, with .999 as its fraction.
  EXPECT_EQ(drive_time_text(-1), "1969-12-31T23:59:59.999Z");
}

TEST(DriveTimeTest, ReadsRfc3339ToTheMillisecond) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // A short fraction is padded (".1" gives 100 ms) and a long one is cut (".123999" gives 123 ms).
  // An offset is subtracted: 12:20 at +02:00 is 10:20 UTC. A zone, the 'T', a real calendar day,
  // an hour below 24, at least one digit after '.', and no trailing text are all required.
  for (const Case& c : {
           Case{"2024-05-01T10:20:30.123Z", 1'714'558'830'123},
           Case{"2024-05-01T10:20:30Z", 1'714'558'830'000},
           Case{"2024-05-01T10:20:30.1Z", 1'714'558'830'100},
           Case{"2024-05-01T10:20:30.123999Z", 1'714'558'830'123},  // cut, not rounded
           Case{"2024-05-01T12:20:30.123+02:00", 1'714'558'830'123},
           Case{"2024-05-01T08:20:30.123-02:00", 1'714'558'830'123},
           Case{"1970-01-01T00:00:00.000Z", 0},
           Case{"2024-05-01T10:20:30.123", std::nullopt},
           Case{"2024-05-01 10:20:30Z", std::nullopt},
           Case{"2024-02-30T10:20:30Z", std::nullopt},
           Case{"2024-05-01T24:00:00Z", std::nullopt},
           Case{"2024-05-01T10:20:30.Z", std::nullopt},
           Case{"2024-05-01T10:20:30.123Zx", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(parse_drive_time(c.text), c.ms) << c.text;
  }
  // What one writes, the other reads back.
  EXPECT_EQ(parse_drive_time(drive_time_text(1'234'567'890'987)), 1'234'567'890'987);
}

}  // namespace
}  // namespace tessavon
