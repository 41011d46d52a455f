// The queue answered page by page. A listing of every task in one answer
// grew to a hundred megabytes with a long queue; a page is bounded in count
// and bytes, and its cursor is the sort key of its last task, so paging
// needs no state between calls and stays in order while tasks come and go.

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/paging.hpp"
#include "engine/engine.hpp"

namespace tessavon {

namespace {

// Where a task stands in the listing: newest first, equal times by id.
struct PageKey {
  std::int64_t created_at = 0;
  std::string id;
};

bool comes_before(const PageKey& a, const PageKey& b) {
  if (a.created_at != b.created_at) return a.created_at > b.created_at;
  return a.id < b.id;
}

std::string cursor_text(const PageKey& key) {
  return fmt::format("{}:{}", key.created_at, key.id);
}

std::optional<PageKey> read_cursor(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
    return std::nullopt;
  PageKey key;
  const char* first = text.data();
  const char* last = text.data() + colon;
  const auto [end, error] = std::from_chars(first, last, key.created_at);
  if (error != std::errc{} || end != last) return std::nullopt;
  key.id = std::string(text.substr(colon + 1));
  return key;
}

}  // namespace

Result<std::string> TransferEngine::list_transfers_page_json(
    const std::optional<std::string>& cursor, std::size_t limit) const {
  std::optional<PageKey> after;
  if (cursor) {
    after = read_cursor(*cursor);
    if (!after) return fail(invalid_page_cursor());
  }
  struct Entry {
    PageKey key;
    SharedTask task;
  };
  // Only the keys are taken for the whole queue; the page's own tasks are
  // copied after, each under its lock.
  std::vector<Entry> entries;
  {
    auto pairs = task_pairs();
    entries.reserve(pairs.size());
    for (auto& [id, live] : pairs) {
      std::int64_t created_at = 0;
      {
        std::lock_guard lock(live->mutex);
        created_at = live->task.createdAt;
      }
      entries.push_back({{created_at, id}, std::move(live)});
    }
  }
  const std::size_t total = entries.size();
  auto from = entries.begin();
  if (after) {
    from = std::partition(entries.begin(), entries.end(),
                          [&](const Entry& e) { return !comes_before(*after, e.key); });
  }
  // The page's tasks are the first `limit` of the rest in order.
  auto page_end = from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                             limit, static_cast<std::size_t>(entries.end() - from)));
  std::partial_sort(from, page_end, entries.end(),
                    [](const Entry& a, const Entry& b) { return comes_before(a.key, b.key); });

  JsonPageWriter page(limit);
  const PageKey* last = nullptr;
  for (auto it = from; it != page_end; ++it) {
    std::string json;
    {
      std::lock_guard lock(it->task->mutex);
      json = transfer_task_json(it->task->task);
    }
    if (!page.add(json)) break;
    last = &it->key;
  }
  const bool more =
      last != nullptr && page.count() < static_cast<std::size_t>(entries.end() - from);
  std::string out = "{\"tasks\":";
  out += page.take_array();
  out += ",\"nextCursor\":";
  if (more)
    append_json_string(out, cursor_text(*last));
  else
    out += "null";
  out += fmt::format(",\"total\":{}}}", total);
  return out;
}

}  // namespace tessavon
