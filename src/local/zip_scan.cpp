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

class Scanner {
 public:
  Scanner(ZipPlan& plan, std::stop_token stop) : plan_(plan), stop_(std::move(stop)) {}

  bool stopped() const { return stop_.stop_requested(); }

  void add_folder(const fs::path& folder, const FileStat& st, const std::string& name) {
    if (!name.empty()) add_directory(name + "/");
    ancestors_.push_back({st.device, st.inode});
    walk(folder, name);
    ancestors_.pop_back();
  }

  void add_file(const fs::path& source, const std::string& name, std::uint64_t size) {
    if (name.empty() || !plan_.seen.insert(name).second) return;
    add_size(plan_.total_bytes, size);
    plan_.files.push_back({source, name, size});
  }

 private:
  void add_directory(const std::string& name) {
    if (plan_.seen.insert(name).second) plan_.directories.push_back(name);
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
      const std::string name = join_name(prefix, zip_name_component(**next));
      if (st->is_dir) {
        const FolderId id{st->device, st->inode};
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) continue;
        add_folder(path, *st, name);
      } else if (st->is_regular) {
        add_file(path, name, st->size);
      }
    }
  }

  ZipPlan& plan_;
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

ZipPlan scan_zip_inputs(const std::vector<std::string>& inputs, std::stop_token stop) {
  ZipPlan plan;
  Scanner scanner(plan, std::move(stop));
  for (const std::string& input : inputs) {
    if (scanner.stopped()) break;
    auto st = stat_path(input, LinkMode::NoFollow);
    if (!st || st->is_link) continue;
    const auto name = own_name(input);
    if (st->is_dir) {
      scanner.add_folder(input, *st, name ? zip_name_component(*name) : std::string());
    } else if (st->is_regular) {
      const bool usable = name && utf8::is_valid(*name);
      scanner.add_file(input, usable ? zip_name_component(*name) : std::string("file"), st->size);
    }
  }
  return plan;
}

}  // namespace tessavon
