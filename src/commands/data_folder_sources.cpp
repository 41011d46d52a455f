/*
 * Refuses local paths that are the data folder, lie inside it or, for a source, hold it.
 * refuse_data_folder_arguments uses the command's declared arguments to find which keys of the
 * call carry paths. It gathers their texts (a plain text, a list, or the named fields of a record)
 * and passes them, with the declared use, to refuse_data_folder. That function resolves each path
 * and compares it component by component through within.
 */
#include "commands/data_folder_sources.hpp"

#include <system_error>
#include <vector>

namespace tessavon {

namespace {

// Whether `inner` is `outer` or lies below it, both resolved.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  // Compares by path components rather than by text, so a sibling such as "/data2" does not count
  // as lying below "/data".
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing "" of a path ending in '/'
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::string_view refusal_text(PathUse use) {
  switch (use) {
    case PathUse::Source:
      return kDataFolderSourceText;
    case PathUse::Shown:
      return kDataFolderShownText;
    case PathUse::Target:
      return kDataFolderTargetText;
  }
  // Reached only by a value outside the three named uses; such a value gets the target's text.
  return kDataFolderTargetText;
}

// The texts among `value`: itself, or the items of a list.
void collect_texts(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& item : value)
      if (item.is_string()) out.push_back(item.get<std::string>());
  }
}

}  // namespace

Status refuse_data_folder(const std::filesystem::path& data_dir, std::span<const std::string> paths,
                          PathUse use) {
  if (data_dir.empty()) return {};
  std::error_code ec;
  const auto data = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir), ec);
  if (ec) return {};
  for (const std::string& path : paths) {
    // An empty path or one holding a NUL byte cannot name a file, so it is left for the command to
    // refuse.
    if (path.empty() || path.find('\0') != std::string::npos) continue;
    const auto resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) continue;
    // With data at /home/u/.tessavon, the path /home/u/.tessavon/x is refused for every use.
    // /home/u is refused only as a Source, because walking it would enter the data folder.
    if (within(resolved, data) || (use == PathUse::Source && within(data, resolved)))
      return fail(AppError::invalid_input(std::string(refusal_text(use))));
  }
  return {};
}

Status refuse_data_folder_arguments(const std::filesystem::path& data_dir,
                                    const CommandInfo& command, const nlohmann::json& args) {
  if (data_dir.empty() || !args.is_object()) return {};
  for (const ArgumentInfo& arg : command.arguments) {
    // An argument that declares no path use is not walked, and neither is a path-use argument that
    // has neither a local path kind nor record fields.
    if (!arg.path_use) continue;
    auto value = args.find(arg.key);
    if (value == args.end()) continue;
    std::vector<std::string> paths;
    if (!arg.local_path_fields.empty()) {
      // A record sent as some other kind of value has no fields to check, so it is left for the
      // decoder to refuse.
      if (!value->is_object()) continue;
      for (const std::string& field : arg.local_path_fields)
        if (auto named = value->find(field); named != value->end()) collect_texts(*named, paths);
    } else if (arg.local_path != LocalPath::None) {
      collect_texts(*value, paths);
    }
    TV_CHECK(refuse_data_folder(data_dir, paths, *arg.path_use));
  }
  return {};
}

}  // namespace tessavon
