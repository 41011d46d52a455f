/*
 * Formats byte counts and rates for display in units of 1024.
 */
#include "base/byte_units.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tessavon {

std::string format_bytes(double n) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  if (!std::isfinite(n) || n <= 0) return "0 B";
  // The unit is the floor of the base-1024 logarithm, capped at TB. 1536 gives index 1 and value
  // 1.5, shown as "1.5 KB". Plain bytes and values of 100 or more get no decimal.
  const int index = std::min(4, static_cast<int>(std::floor(std::log(n) / std::log(1024.0))));
  const double value = n / std::pow(1024.0, index);
  const int digits = value >= 100 || index == 0 ? 0 : 1;
  return fmt::format("{:.{}f} {}", value, digits, kUnits[index]);
}

std::string format_speed(double bps) {
  if (!std::isfinite(bps) || bps <= 0) return "0 MB/s";
  // Below 1048576 bytes per second, the speed is shown in whole KB/s. From there up it is shown in
  // MB/s with two decimals.
  if (bps < 1048576) return fmt::format("{:.0f} KB/s", bps / 1024);
  return fmt::format("{:.2f} MB/s", bps / 1048576);
}

}  // namespace tessavon
