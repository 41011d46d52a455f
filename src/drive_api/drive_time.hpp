// Drive's timestamps ("2024-05-01T10:20:30.123Z", RFC 3339 in UTC) and the
// millisecond clock of local files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

// Milliseconds since the Unix epoch as Drive writes them, always with three
// fraction digits and "Z".
std::string drive_time_text(std::int64_t unix_ms);

// The instant of an RFC 3339 text, to the millisecond (further fraction
// digits are cut, not rounded); an offset other than "Z" is applied. nullopt
// for anything else.
std::optional<std::int64_t> parse_drive_time(std::string_view text);

}  // namespace tessavon
