/*
 * Reads the kernel's id for this boot on the first call and keeps it in a function-local static
 * for every later call.
 */
#include "base/boot_id.hpp"

#include <fstream>

namespace tessavon {

namespace {

std::optional<std::string> read_boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id) || id.empty()) return std::nullopt;
  return id;
}

}  // namespace

const std::optional<std::string>& current_boot_id() {
  static const std::optional<std::string> id = read_boot_id();
  return id;
}

}  // namespace tessavon
