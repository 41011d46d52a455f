// What every verb writes: its lines on stdout, its failure on stderr with the
// program's name, and times in the reader's own zone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessavon::cli {

void print(std::string_view text);
void print_line(std::string_view text);
// Says `text` on stderr and answers `code`, for `return fail(...)`.
int fail(int code, std::string_view text);
// "YYYY-MM-DD HH:MM" in local time; "?" when the time cannot be shown.
std::string local_time_text(std::int64_t millis);

}  // namespace tessavon::cli
