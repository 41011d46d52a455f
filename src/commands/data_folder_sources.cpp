#include "commands/data_folder_sources.hpp"

#include <system_error>

namespace tessavon {

namespace {

// Whether `inner` is `outer` or lies below it, both resolved.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing "" of a path ending in '/'
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

Status refuse_data_folder_sources(const std::filesystem::path& data_dir,
                                  std::span<const std::string> paths) {
  if (data_dir.empty()) return {};
  std::error_code ec;
  const auto data = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir), ec);
  if (ec) return {};
  for (const std::string& path : paths) {
    if (path.empty() || path.find('\0') != std::string::npos) continue;
    const auto resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) continue;
    if (within(resolved, data) || within(data, resolved))
      return fail(AppError::invalid_input(std::string(kDataFolderSourceText)));
  }
  return {};
}

}  // namespace tessavon
