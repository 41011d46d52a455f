#include "platform/local_names.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// At most ten paths are listed; the rest are only counted.
constexpr std::size_t kNamedAtMost = 10;

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The raw name in `folder` whose readable form is `readable`, when that name
// is not valid UTF-8.
std::optional<std::string> raw_name_of(const fs::path& folder, const std::string& readable) {
  // An empty folder means the path is relative at this point, so the current directory is listed.
  auto dir = DirStream::open(folder.empty() ? fs::path(".") : folder);
  if (!dir) return std::nullopt;
  for (;;) {
    auto next = dir->next();
    if (!next || !*next) return std::nullopt;
    // The first invalid name whose lossy form matches wins, even when several raw names share one
    // readable form.
    if (!utf8::is_valid(**next) && utf8_lossy(**next) == readable) return **next;
  }
}

void collect(const fs::path& folder, std::vector<std::string>& found) {
  auto dir = DirStream::open(folder);
  if (!dir) return;
  for (;;) {
    auto next = dir->next();
    if (!next || !*next) return;
    const fs::path path = folder / **next;
    if (!utf8::is_valid(**next)) {
      // The whole path is made readable, and an invalid folder is not entered.
      found.push_back(utf8_lossy(path.string()));
      continue;
    }
    // lstat keeps links to folders from being followed, which also rules out loops.
    if (is_folder_no_follow(path)) collect(path, found);
  }
}

}  // namespace

std::optional<std::string> non_utf8_stand_in(const fs::path& path) {
  const std::string text = path.string();
  // No kReplacement in the text, or a path that exists as written, means it names a real item.
  if (text.find(kReplacement) == std::string::npos || exists_no_follow(path)) return std::nullopt;
  // Walks down with the real names found so far.
  fs::path real;
  bool changed = false;
  for (const auto& part : path) {
    const fs::path next = real / part;
    // Existing components and components without kReplacement are kept as written.
    if (exists_no_follow(next) || part.string().find(kReplacement) == std::string::npos) {
      real = next;
      continue;
    }
    auto raw = raw_name_of(real, part.string());
    if (!raw) return std::nullopt;
    real /= *raw;
    changed = true;
  }
  if (!changed || !exists_no_follow(real)) return std::nullopt;
  return utf8_lossy(text);
}

std::vector<std::string> find_non_utf8_names(const fs::path& folder) {
  std::vector<std::string> found;
  collect(folder, found);
  return found;
}

AppError non_utf8_names_error(const std::vector<std::string>& readable_paths) {
  std::string list;
  for (std::size_t i = 0; i < readable_paths.size() && i < kNamedAtMost; ++i) {
    if (i > 0) list += ", ";
    list += readable_paths[i];
  }
  if (readable_paths.size() > kNamedAtMost)
    list += fmt::format(" và {} mục khác", readable_paths.size() - kNamedAtMost);
  return AppError::invalid_input("Tên không phải UTF-8 hợp lệ nên không thể dùng (hãy đổi tên): " +
                                 list);
}

Status refuse_non_utf8_stand_in(const fs::path& path) {
  if (auto stand_in = non_utf8_stand_in(path)) return fail(non_utf8_names_error({*stand_in}));
  return {};
}

}  // namespace tessavon
