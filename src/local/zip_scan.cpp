#include "local/zip_scan.hpp"

#include <sys/types.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"
#include "platform/file_stat.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

using FolderId = std::pair<dev_t, ino_t>;

void add_size(std::uint64_t& total, std::uint64_t size) {
  total = size > std::numeric_limits<std::uint64_t>::max() - total
              ? std::numeric_limits<std::uint64_t>::max()
              : total + size;
}

std::string join_name(const std::string& parent, const std::string& child) {
  return parent.empty() ? child : parent + "/" + child;
}

// The input's own name: its last component once trailing "/" and "."
// components are dropped; nothing for "/", "..", or an empty path.
std::optional<std::string> own_name(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." && slash != std::string_view::npos && slash > 0) {
      path = path.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == ".." || last == "/") return std::nullopt;
    return std::string(last);
  }
}

// The `n`th other name of an entry: " (n)" before a file's extension
// (from the last "." that is not the first character), after a folder's
// whole name.
std::string numbered(const std::string& name, std::uint64_t n, bool folder) {
  const auto dot = name.rfind('.');
  if (folder || dot == std::string::npos || dot == 0) return name + " (" + std::to_string(n) + ")";
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

class Scanner {
 public:
  Scanner(ZipPlan& plan, std::optional<ZipExcludedFile> excluded, std::stop_token stop)
      : plan_(plan), excluded_(excluded), stop_(std::move(stop)) {}

  bool stopped() const { return stop_.stop_requested(); }

  // `parent` is the entry name of the folder it goes into ("" at the top).
  void add_folder(const fs::path& folder, const FileStat& st, const std::string& parent,
                  const std::string& component) {
    std::string name;
    if (!component.empty()) {
      name = free_name(parent, component, /*folder=*/true);
      plan_.seen.insert(name + "/");
      plan_.directories.push_back(name + "/");
    }
    ancestors_.push_back({st.device, st.inode});
    walk(folder, name);
    ancestors_.pop_back();
  }

  void add_file(const fs::path& source, const FileStat& st, const std::string& parent,
                const std::string& component) {
    if (component.empty() || is_excluded(st)) return;
    const std::string name = free_name(parent, component, /*folder=*/false);
    plan_.seen.insert(name);
    add_size(plan_.total_bytes, st.size);
    plan_.files.push_back({source, name, st.size});
  }

 private:
  bool is_excluded(const FileStat& st) const {
    return excluded_ && excluded_->device == st.device && excluded_->inode == st.inode;
  }

  // The component's name in `parent`, or its first free " (n)" one. A name
  // is taken as a file or as a folder alike: extractors cannot have both.
  std::string free_name(const std::string& parent, const std::string& component,
                        bool folder) const {
    auto taken = [&](const std::string& candidate) {
      const std::string full = join_name(parent, candidate);
      return plan_.seen.contains(full) || plan_.seen.contains(full + "/");
    };
    std::string candidate = component;
    for (std::uint64_t n = 1; taken(candidate); ++n) candidate = numbered(component, n, folder);
    return join_name(parent, candidate);
  }

  // Each item before the ones below it, in the order the folder lists them.
  // An unreadable folder or item is left out and the walk goes on.
  void walk(const fs::path& folder, const std::string& prefix) {
    auto dir = DirStream::open(folder);
    if (!dir) return;
    for (;;) {
      if (stopped()) return;
      auto next = dir->next();
      if (!next || !*next) return;
      const fs::path path = folder / **next;
      auto st = stat_path(path, LinkMode::NoFollow);
      if (!st) continue;
      const std::string component = zip_name_component(**next);
      if (st->is_dir) {
        const FolderId id{st->device, st->inode};
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) continue;
        add_folder(path, *st, prefix, component);
      } else if (st->is_regular) {
        add_file(path, *st, prefix, component);
      }
    }
  }

  ZipPlan& plan_;
  std::optional<ZipExcludedFile> excluded_;
  std::stop_token stop_;
  std::vector<FolderId> ancestors_;
};

}  // namespace

std::string zip_name_component(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = utf8::decode_at(text, i);
    const std::size_t len = d ? d->length : 1;
    const char32_t c = d ? d->code_point : U'\uFFFD';
    if (c == U'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
      out += '_';
    else
      out.append(text, i, len);
    i += len;
  }
  return out;
}

ZipPlan scan_zip_inputs(const std::vector<std::string>& inputs,
                        std::optional<ZipExcludedFile> excluded, std::stop_token stop) {
  ZipPlan plan;
  Scanner scanner(plan, excluded, std::move(stop));
  std::vector<FolderId> given;
  for (const std::string& input : inputs) {
    if (scanner.stopped()) break;
    auto st = stat_path(input, LinkMode::NoFollow);
    if (!st || st->is_link) continue;
    // The same item handed over twice is archived once.
    const FolderId id{st->device, st->inode};
    if (std::find(given.begin(), given.end(), id) != given.end()) continue;
    given.push_back(id);
    const auto name = own_name(input);
    if (st->is_dir) {
      scanner.add_folder(input, *st, {}, name ? zip_name_component(*name) : std::string());
    } else if (st->is_regular) {
      scanner.add_file(input, *st, {}, name ? zip_name_component(*name) : std::string("file"));
    }
  }
  return plan;
}

}  // namespace tessavon
