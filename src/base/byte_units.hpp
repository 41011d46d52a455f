// Sizes and speeds for people, in the one unit rule every text of the program
// uses (the command line, the window and the journal): units of 1024 named B,
// KB, MB, GB and TB, so the journal's "64.0 MB" is the list's "64.0 MB" and
// the speed limit's MB/s is the shown speed's.
#pragma once

#include <string>

namespace tessavon {

std::string format_bytes(double bytes);
std::string format_speed(double bytes_per_second);

}  // namespace tessavon
