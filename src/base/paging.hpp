// The bounds of the listings that answer page by page (the queue and a local
// folder): how many items a page may ask for, and how many bytes of JSON a
// page may grow to, so no answer comes near the bridge's 8 MiB line limit
// whatever its items hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace tessavon {

inline constexpr std::size_t kDefaultPageLimit = 1000;
inline constexpr std::size_t kMaxPageLimit = 10000;
// A page ends before the item that would take its items past this many
// bytes (it always holds at least one item, and no item comes near it).
inline constexpr std::size_t kPageByteBudget = 4 * 1024 * 1024;

// The page size a call asked for: kDefaultPageLimit when it named none;
// InvalidInput for 0 or more than kMaxPageLimit.
Result<std::size_t> page_limit(std::optional<std::uint64_t> asked);

// The error of a cursor the listing did not hand out.
AppError invalid_page_cursor();

// Collects the JSON texts of a page's items into one array, as long as the
// page's count and byte bounds allow.
class JsonPageWriter {
 public:
  explicit JsonPageWriter(std::size_t limit, std::size_t byte_budget = kPageByteBudget)
      : limit_(limit), byte_budget_(byte_budget) {}

  // Whether the page still takes an item at all.
  bool open() const { return count_ < limit_ && !full_; }
  // Adds `item_json` unless it would take the page past its byte budget (a
  // first item is always taken); false when it was not taken, and the page
  // is then full.
  bool add(const std::string& item_json);
  std::size_t count() const { return count_; }
  // "[item,item,...]".
  std::string take_array();

 private:
  std::size_t limit_;
  std::size_t byte_budget_;
  std::size_t count_ = 0;
  bool full_ = false;
  std::string array_ = "[";
};

}  // namespace tessavon
